/*
 * Places and shows the popup window. place_popup puts the window's top-left corner centred on the
 * pointer and above it, clamped to stay 8 pixels inside the monitor, in doubles and rounded at the
 * end. show_popup uses that placement when both pointer and monitor are known and centres the
 * window otherwise. It then shows the window and gives it focus, returning the first of those two
 * steps that fails.
 */
#include "core/shell/popup.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quib::shell {
namespace {

constexpr double kMargin = 8;

// Clamps into [low, high], where a high below low counts as low.
double clamp_to(double value, double low, double high) {
    // A window wider than the monitor less the margins, e.g. 2000 on 1920, gives high -88, below
    // low 8, so the result is 8.
    high = std::max(high, low);
    return std::min(std::max(value, low), high);
}

int to_pixel(double value) {
    const double rounded = std::round(value);  // halves away from zero
    // Clamping to the int range before the cast keeps the conversion defined for huge values.
    return static_cast<int>(std::clamp<double>(rounded, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}  // namespace

PopupPosition place_popup(platform::PixelSize window, platform::PixelPoint pointer, platform::PixelRect monitor) {
    const double w = window.width;
    const double h = window.height;
    // E.g. pointer x 1919 with width 408: 1919-204=1715, above the high 1920-408-8=1504, so x is
    // 1504.
    const double x = clamp_to(pointer.x - w / 2, monitor.x + kMargin, double(monitor.x) + monitor.width - w - kMargin);
    // E.g. pointer y 700, height 566: 700-566-8=126, inside [8, 506].
    const double y = clamp_to(pointer.y - h - kMargin, monitor.y + kMargin, double(monitor.y) + monitor.height - h - kMargin);
    return {to_pixel(x), to_pixel(y)};
}

Result<OrderedJson> show_popup(platform::PopupWindow* window) {
    if (window == nullptr) return CoreError::other("main window missing");
    // An unknown size counts as 0×0, which puts the corner 8 pixels above the pointer.
    const auto size = window->outer_size().value_or(platform::PixelSize{0, 0});
    const auto pointer = window->pointer();
    const auto monitor = window->monitor();
    // Failing to move or centre is not worth refusing to show the popup.
    if (pointer && monitor) {
        const auto at = place_popup(size, *pointer, *monitor);
        (void)window->move_to(at.x, at.y);
    } else {
        (void)window->center();
    }
    // A failed show returns at once, so focus is not attempted.
    if (auto shown = window->show(); !shown) return shown.error();
    if (auto focused = window->focus(); !focused) return focused.error();
    return OrderedJson(nullptr);
}

Result<OrderedJson> hide_popup(platform::PopupWindow* window) {
    // With no window there is nothing to hide, and the answer is still null.
    if (window != nullptr) window->hide();
    return OrderedJson(nullptr);
}

}  // namespace quib::shell
