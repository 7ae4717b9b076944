/*
 * Answers geometry queries from public fields and logs each move, center, show, focus and hide in
 * `calls` as text, such as "move 10,20"; show and focus fail with the message set for them, and a
 * failed show leaves the window not visible.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/platform/window.hpp"

namespace quib::fake {

// A popup window whose geometry and failures a test sets; records what was done.
class FakeWindow final : public platform::PopupWindow {
public:
    std::optional<platform::PixelSize> outer_size() override { return size; }
    std::optional<platform::PixelPoint> pointer() override { return pointer_at; }
    std::optional<platform::PixelRect> monitor() override { return monitor_rect; }
    Status move_to(int x, int y) override {
        calls.push_back("move " + std::to_string(x) + "," + std::to_string(y));
        return ok_status();
    }
    Status center() override {
        calls.emplace_back("center");
        return ok_status();
    }
    Status show() override {
        calls.emplace_back("show");
        // Logged before the error check, so a failed show still appears in calls.
        if (show_error) return CoreError::other(*show_error);
        visible = true;
        return ok_status();
    }
    Status focus() override {
        calls.emplace_back("focus");
        if (focus_error) return CoreError::other(*focus_error);
        return ok_status();
    }
    void hide() override {
        calls.emplace_back("hide");
        visible = false;
    }
    bool is_visible() override { return visible; }

    // By default a size is known, while pointer and monitor read as unknown until a test sets
    // them.
    std::optional<platform::PixelSize> size = platform::PixelSize{408, 566};
    std::optional<platform::PixelPoint> pointer_at;
    std::optional<platform::PixelRect> monitor_rect;
    std::optional<std::string> show_error;
    std::optional<std::string> focus_error;
    bool visible = false;
    std::vector<std::string> calls;
};

}  // namespace quib::fake
