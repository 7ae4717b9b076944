#pragma once

#include "core/platform/clipboard.hpp"
#include "core/platform/clipboard_listener.hpp"

namespace quib::platform {

// On X11 the clipboard's content lives in the program that owns it, so a
// console that ends at once cannot put anything there (nor clear it later).
// Reads see nothing; every write is refused.
class NullClipboard final : public Clipboard {
public:
    std::optional<std::string> read_text() override { return std::nullopt; }
    std::optional<RgbaImage> read_image(const ImageLimits&) override { return std::nullopt; }
    bool marked_secret() override { return false; }
    Status write_secret_text(std::string_view) override { return CoreError::other(kRefusal); }
    Status write_text(std::string_view) override { return CoreError::other(kRefusal); }
    Status write_image(const RgbaImage&) override { return CoreError::other(kRefusal); }
    void empty() override {}

private:
    static constexpr const char* kRefusal = "a console cannot hold the clipboard";
};

// Nor can it watch the clipboard: a watcher ends as soon as it starts.
class NullClipboardListener final : public ClipboardListener {
public:
    void run(const std::function<void(ListenerWindow)>&, const std::function<void(ClipboardReader&)>&) override {}
    void post_stop(ListenerWindow) override {}
};

}  // namespace quib::platform
