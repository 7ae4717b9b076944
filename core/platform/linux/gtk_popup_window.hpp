#pragma once

#include <functional>

#include "core/platform/window.hpp"

typedef struct _GtkWidget GtkWidget;

namespace quib::linux_platform {

// The popup window "main": 408 × 566 logical pixels, undecorated, with an
// RGBA visual so the page can paint its own rounded card, always on top, on
// every workspace, kept out of the taskbar and pager, created hidden. A close
// request (Alt+F4) only hides it; losing the focus calls `on_focus_lost`.
class GtkPopupWindow final : public platform::PopupWindow {
public:
    static constexpr int kWidth = 408;
    static constexpr int kHeight = 566;

    explicit GtkPopupWindow(std::function<void()> on_focus_lost);
    ~GtkPopupWindow() override;

    // Puts the page (a GtkWidget) into the window.
    void set_content(GtkWidget* content);

    std::optional<platform::PixelSize> outer_size() override;
    std::optional<platform::PixelPoint> pointer() override;
    std::optional<platform::PixelRect> monitor() override;
    Status move_to(int x, int y) override;
    Status center() override;
    Status show() override;
    Status focus() override;
    void hide() override;
    bool is_visible() override;

    void focus_lost() const { on_focus_lost_(); }

    // Called each time the window is mapped on the screen (the benchmark's
    // trace); set once, before the window is first shown.
    void when_mapped(std::function<void()> observer);
    void mapped() const {
        if (on_mapped_) on_mapped_();
    }

private:
    int scale() const;

    GtkWidget* window_ = nullptr;
    std::function<void()> on_focus_lost_;
    std::function<void()> on_mapped_;
};

}  // namespace quib::linux_platform
