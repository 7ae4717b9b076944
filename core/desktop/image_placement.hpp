#pragma once

#include <functional>
#include <string_view>

#include "core/common/json.hpp"
#include "core/common/result.hpp"
#include "core/desktop/clipboard_image_limits.hpp"
#include "core/platform/clipboard.hpp"
#include "core/platform/png_codec.hpp"

namespace quib::desktop {

// `clip_place_image`: the Base64 text must be a PNG of colour type RGBA with
// 8 bits per channel, within the clipboard image limits; its pixels go on the
// clipboard. Errors: "bad png"; "clipboard image: " and the clipboard's text.
// `placing` hears the pixels just before they go on the clipboard, so that
// the clipboard's news of them finds them known.
Result<OrderedJson> clip_place_image(platform::Clipboard& clipboard, platform::PngCodec& png,
                                     std::string_view png_b64,
                                     const std::function<void(const platform::RgbaImage&)>& placing = {});

}  // namespace quib::desktop
