#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/common/result.hpp"
#include "core/platform/rgba_image.hpp"

namespace quib::platform {

// Reading the system clipboard.
class ClipboardReader {
public:
    virtual ~ClipboardReader() = default;

    // The clipboard's text as UTF-8 (up to a first NUL); no value when it
    // holds no text or cannot be read now. An empty text is a value.
    virtual std::optional<std::string> read_text() = 0;
    // The clipboard's image as RGBA pixels; no value when it holds none, or
    // one beyond `limits`, or it cannot be read now.
    virtual std::optional<RgbaImage> read_image(const ImageLimits& limits) = 0;
    // Whether the program that owns the clipboard marks what it holds as a
    // secret, as password managers do; false when it does not or cannot say.
    virtual bool marked_secret() = 0;
};

// The system clipboard as this program writes it. Whatever the program
// writes stays available to other programs until something else replaces it.
// Callable from any thread. Failures carry the clipboard service's own text.
class Clipboard : public ClipboardReader {
public:
    // Puts the text on the clipboard marked as a secret, so that clipboard
    // managers that honour the mark keep it out of their history.
    virtual Status write_secret_text(std::string_view text) = 0;
    // Puts a plain text on the clipboard.
    virtual Status write_text(std::string_view text) = 0;
    // Puts an image on the clipboard.
    virtual Status write_image(const RgbaImage& image) = 0;
    // Leaves the clipboard with no content; failures are not reported.
    virtual void empty() = 0;
};

}  // namespace quib::platform
