#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/platform/clipboard.hpp"
#include "core/platform/linux/x11_connection.hpp"
#include "core/platform/linux/x11_selection_data.hpp"
#include "core/platform/linux/x11_selection_reader.hpp"
#include "core/platform/png_codec.hpp"

namespace quib::linux_platform {

// The X11 CLIPBOARD as this program owns it. What the program writes is
// served to other programs by a thread of its own, on a connection of its
// own, until another program takes the clipboard (or the program ends).
// Texts go out as UTF8_STRING, text/plain;charset=utf-8, TEXT and (when
// ASCII) STRING; secrets also offer the target x-kde-passwordManagerHint
// holding "secret", which clipboard managers honour by keeping them out of
// their history; images go out as image/png. Large data goes in INCR chunks.
// Reads use a third connection, so the serving thread answers them too.
class X11Clipboard final : public platform::Clipboard {
public:
    explicit X11Clipboard(platform::PngCodec& png);
    ~X11Clipboard() override;
    X11Clipboard(const X11Clipboard&) = delete;
    X11Clipboard& operator=(const X11Clipboard&) = delete;

    std::optional<std::string> read_text() override;
    std::optional<platform::RgbaImage> read_image(const platform::ImageLimits& limits) override;
    bool marked_secret() override;
    Status write_secret_text(std::string_view text) override;
    Status write_text(std::string_view text) override;
    Status write_image(const platform::RgbaImage& image) override;
    void empty() override;

    using Content = ClipboardContent;

private:
    struct Transfer {
        xcb_atom_t type = XCB_NONE;
        std::vector<std::uint8_t> data;
        std::size_t sent = 0;
        std::chrono::steady_clock::time_point last_step;
    };

    Status take_ownership(Content content);
    void replace_content(Content next);  // under content_mutex_
    void serve();
    void answer_request(const xcb_selection_request_event_t& request);
    void continue_transfer(const xcb_property_notify_event_t& notify);
    bool we_own_clipboard();

    platform::PngCodec& png_;
    std::unique_ptr<X11Connection> serving_;
    xcb_window_t owner_window_ = XCB_NONE;
    std::unique_ptr<X11Connection> reading_;
    xcb_window_t reader_window_ = XCB_NONE;
    std::unique_ptr<X11SelectionReader> reader_;
    std::mutex read_mutex_;

    xcb_atom_t clipboard_ = XCB_NONE;
    xcb_atom_t incr_ = XCB_NONE;
    SelectionAtoms atoms_{};

    std::mutex content_mutex_;
    Content content_;

    std::map<std::pair<xcb_window_t, xcb_atom_t>, Transfer> transfers_;  // serving thread only
    xcb_atom_t stop_message_ = XCB_NONE;
    std::thread server_;
};

}  // namespace quib::linux_platform
