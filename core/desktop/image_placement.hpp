#pragma once

#include <string_view>

#include "core/common/json.hpp"
#include "core/common/result.hpp"
#include "core/platform/clipboard.hpp"
#include "core/platform/png_codec.hpp"

namespace quib::desktop {

// Images that other devices send come from their clipboard watchers, which
// report at most 12 MiB of RGBA data; nothing larger is decoded.
inline constexpr platform::ImageLimits kPlacedImageLimits{16384, 16384, 12'582'912};

// `clip_place_image`: the Base64 text must be a PNG of colour type RGBA with
// 8 bits per channel, within the limits above; its pixels go on the
// clipboard. Errors: "bad png"; "clipboard image: " and the clipboard's text.
Result<OrderedJson> clip_place_image(platform::Clipboard& clipboard, platform::PngCodec& png,
                                     std::string_view png_b64);

}  // namespace quib::desktop
