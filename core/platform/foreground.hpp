#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace quib::platform {

// A top-level window of the desktop; 0 for none.
using WindowId = std::uint64_t;

// The window the user works in, and what can be read about it. Callable from
// any thread; every call stands alone, so a window that has gone away just
// reads as empty.
class Foreground {
public:
    virtual ~Foreground() = default;

    // The window that has the keyboard focus now, or 0.
    virtual WindowId active_window() = 0;

    // The window's title as UTF-8 (invalid sequences replaced); empty when it
    // has none or it cannot be read.
    virtual std::string window_title(WindowId window) = 0;

    // The full path of the executable of the process that owns the window; no
    // value when the process or its path cannot be found.
    virtual std::optional<std::string> process_image_path(WindowId window) = 0;

    // The window's editable text fields, found through the accessibility
    // tree in its order (the window, then its descendants depth-first), at
    // most `limit` of them: `visit` gets each field's current text, or no
    // value for a field whose text cannot be read, and answers whether to go
    // on. May take long; a caller that must not wait runs it on its own thread.
    virtual void visit_text_fields(WindowId window, std::size_t limit,
                                   const std::function<bool(const std::optional<std::string>&)>& visit) = 0;
};

}  // namespace quib::platform
