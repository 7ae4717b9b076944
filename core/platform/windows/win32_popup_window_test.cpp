/*
 * Tests the popup's window on a test display of one 1920 × 1080 monitor at 96 DPI. The tests check
 * its styles and unscaled size, placement next to the pointer through shell::show_popup, that a
 * close request and hide() keep the window alive, and that losing the focus is reported without
 * hiding it.
 */
#include "core/platform/windows/win32_popup_window.hpp"

#include <gtest/gtest.h>

#include "core/platform/windows/testing/win32_test_support.hpp"
#include "core/shell/popup.hpp"

namespace quib::windows_platform {
namespace {

TEST(Win32PopupWindow, IsAHiddenTopmostToolWindowWithoutFrame) {
    Win32PopupWindow popup([] {});
    ASSERT_NE(popup.handle(), nullptr);
    EXPECT_FALSE(popup.is_visible());
    const LONG_PTR style = GetWindowLongPtrW(popup.handle(), GWL_STYLE);
    const LONG_PTR extended = GetWindowLongPtrW(popup.handle(), GWL_EXSTYLE);
    EXPECT_TRUE(style & WS_POPUP);
    EXPECT_FALSE(style & (WS_CAPTION | WS_THICKFRAME));
    EXPECT_TRUE(extended & WS_EX_TOPMOST);
    EXPECT_TRUE(extended & WS_EX_LAYERED);
    EXPECT_TRUE(extended & WS_EX_TOOLWINDOW);  // no taskbar button
    EXPECT_FALSE(extended & WS_EX_APPWINDOW);
    const auto size = popup.outer_size();
    ASSERT_TRUE(size);
    // At 96 DPI, fit_to_dpi leaves the logical size unchanged.
    EXPECT_EQ(size->width, Win32PopupWindow::kWidth);  // the test display runs at 96 DPI
    EXPECT_EQ(size->height, Win32PopupWindow::kHeight);
}

// The test display is one 1920 × 1080 monitor.
TEST(Win32PopupWindow, ShowsNextToThePointerWithinTheMonitor) {
    Win32PopupWindow popup([] {});
    const auto monitor = popup.monitor();
    ASSERT_TRUE(monitor);
    ASSERT_EQ(monitor->width, 1920);
    ASSERT_EQ(monitor->height, 1080);
    struct Case {
        POINT pointer;
        POINT corner;
    };
    // Each case pairs a pointer position with the window's expected top-left corner from
    // shell::show_popup: near the bottom-right corner, near the top-left, and low in the middle;
    // each time the whole window must stay inside the monitor.
    for (const auto& [pointer, corner] : {Case{{1919, 1079}, {1504, 505}}, Case{{100, 50}, {8, 8}},
                                          Case{{960, 700}, {756, 126}}}) {
        ASSERT_TRUE(SetCursorPos(pointer.x, pointer.y));
        // Waits until the system reports the cursor at the new position, so placement reads the
        // pointer that was set.
        ASSERT_TRUE(testing::pump_until([&] {
            POINT at{};
            return GetCursorPos(&at) && at.x == pointer.x && at.y == pointer.y;
        }));
        const auto shown = shell::show_popup(&popup);
        EXPECT_TRUE(popup.is_visible());
        RECT rect{};
        GetWindowRect(popup.handle(), &rect);
        EXPECT_EQ(rect.left, corner.x) << pointer.x << "," << pointer.y;
        EXPECT_EQ(rect.top, corner.y) << pointer.x << "," << pointer.y;
        (void)shown;  // the focus may stay with the test's console
    }
}

TEST(Win32PopupWindow, ACloseRequestOnlyHides) {
    int focus_lost = 0;
    Win32PopupWindow popup([&focus_lost] { ++focus_lost; });
    ASSERT_TRUE(popup.show());
    ASSERT_TRUE(popup.is_visible());
    // SendMessageW is handled before it returns, so the window is already hidden on the next line.
    SendMessageW(popup.handle(), WM_CLOSE, 0, 0);
    EXPECT_FALSE(popup.is_visible());
    // The window still exists after the close request, so show() can bring it back.
    EXPECT_TRUE(IsWindow(popup.handle()));
    ASSERT_TRUE(popup.show());
    EXPECT_TRUE(popup.is_visible());
    popup.hide();
    EXPECT_FALSE(popup.is_visible());
}

TEST(Win32PopupWindow, ReportsLosingTheFocusToAnotherWindow) {
    int focus_lost = 0;
    Win32PopupWindow popup([&focus_lost] { ++focus_lost; });
    ASSERT_TRUE(popup.show());
    const auto focused = popup.focus();
    ASSERT_TRUE(focused) << focused.error().message;
    ASSERT_EQ(GetForegroundWindow(), popup.handle());
    // A peer process opens a window that takes the front, which should call the focus-lost
    // callback exactly once.
    testing::PeerProcess other(L"window elsewhere");
    ASSERT_TRUE(other.ready()) << other.state();
    ASSERT_TRUE(testing::pump_until([&focus_lost] { return focus_lost == 1; }));
    EXPECT_TRUE(popup.is_visible());  // losing the focus does not hide it
}

}  // namespace
}  // namespace quib::windows_platform
