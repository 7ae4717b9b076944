#pragma once

#include "core/common/result.hpp"

#include <optional>
#include <string>

namespace quib::platform {

struct PixelSize {
    int width = 0;
    int height = 0;
};

struct PixelPoint {
    double x = 0;
    double y = 0;
};

struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The popup window "main". Coordinates are physical screen pixels. Failing
// operations answer the window service's error text as the error.
class PopupWindow {
public:
    virtual ~PopupWindow() = default;

    virtual std::optional<PixelSize> outer_size() = 0;
    virtual std::optional<PixelPoint> pointer() = 0;
    // The whole monitor (not its work area) that holds the window now.
    virtual std::optional<PixelRect> monitor() = 0;
    virtual Status move_to(int x, int y) = 0;
    virtual Status center() = 0;
    virtual Status show() = 0;
    virtual Status focus() = 0;
    virtual void hide() = 0;
    virtual bool is_visible() = 0;
};

}  // namespace quib::platform
