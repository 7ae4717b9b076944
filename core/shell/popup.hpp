#pragma once

#include "core/common/json.hpp"
#include "core/common/result.hpp"
#include "core/platform/window.hpp"

namespace quib::shell {

struct PopupPosition {
    int x = 0;
    int y = 0;
    bool operator==(const PopupPosition&) const = default;
};

// Where the popup's top-left corner goes: 8 pixels above the pointer, centred
// on it horizontally, never closer than 8 pixels to an edge of the monitor
// (a window too big for that sits 8 pixels from the left or top edge).
PopupPosition place_popup(platform::PixelSize window, platform::PixelPoint pointer, platform::PixelRect monitor);

// Moves the popup next to the pointer (or centres it when the pointer or the
// monitor is unknown), shows it and gives it the focus. `window` is null when
// the window "main" does not exist.
Result<OrderedJson> show_popup(platform::PopupWindow* window);
Result<OrderedJson> hide_popup(platform::PopupWindow* window);

}  // namespace quib::shell
