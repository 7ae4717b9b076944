#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/platform/clipboard.hpp"
#include "core/platform/linux/x11_connection.hpp"
#include "core/platform/png_codec.hpp"

namespace quib::linux_platform {

// Reads the CLIPBOARD selection on one connection, through one requestor
// window that reports property changes: texts as UTF8_STRING (or Latin-1
// STRING), images as image/png, large transfers in INCR chunks. Each request
// carries a server timestamp of its own, and an answer naming another time
// (the late answer to a request given up earlier) is dropped, as are
// property changes of the requestor window outside a transfer. Events for
// other windows are put back on the connection when it has a reader of its
// own, else dropped. Used by one thread at a time.
class X11SelectionReader final : public platform::ClipboardReader {
public:
    enum class OtherEvents { PutBack, Drop };

    X11SelectionReader(X11Connection& connection, xcb_window_t requestor, platform::PngCodec& png,
                       OtherEvents others);

    std::optional<std::string> read_text() override;
    std::optional<platform::RgbaImage> read_image(const platform::ImageLimits& limits) override;
    // The owner offers the target x-kde-passwordManagerHint holding "secret".
    bool marked_secret() override;

    // The selection converted to `target`: no value when the owner refuses
    // it, there is no owner, it answers with data of another type than
    // `target` (some owners send what they hold whatever was asked), it takes
    // longer than the time limit between two steps, or it exceeds `max_bytes`.
    std::optional<std::vector<std::uint8_t>> convert(xcb_atom_t target, std::size_t max_bytes);

    static constexpr std::chrono::milliseconds kStepTimeLimit{1000};
    static constexpr std::size_t kLargestText = 64u << 20;
    static constexpr std::size_t kLargestPng = 128u << 20;

private:
    // A timestamp from the server, for the next request (CurrentTime when
    // none comes in time).
    xcb_timestamp_t server_time(std::vector<XcbEvent>& others);
    // Whether the event belongs to this reader's window.
    bool for_requestor(const xcb_generic_event_t* event) const;
    // The chunks after an INCR announcement; `type` becomes the chunks' type.
    std::optional<std::vector<std::uint8_t>> receive_incrementally(std::size_t max_bytes,
                                                                   std::vector<XcbEvent>& others, xcb_atom_t& type);

    X11Connection& connection_;
    xcb_window_t requestor_;
    platform::PngCodec& png_;
    xcb_atom_t clipboard_;
    xcb_atom_t property_;
    xcb_atom_t incr_;
    xcb_atom_t utf8_string_;
    xcb_atom_t image_png_;
    xcb_atom_t password_hint_;
    xcb_atom_t timestamp_;
    OtherEvents others_;
};

}  // namespace quib::linux_platform
