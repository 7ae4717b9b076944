/*
 * Drives a Win32Tray built with the shell's menu and a small PNG icon, and checks what Windows
 * ends up holding rather than the tray's own state. Helpers read the notification icon through the
 * test support and read each menu item back by position with GetMenuItemInfoW, so the expected
 * lines follow the menu's order. RecordedEvents collects what the tray reports. Each test installs
 * the tray first, because the callback window and the menu are checked only after install
 * succeeds. The callback window then receives the mouse and command messages a user would cause.
 */
#include "core/platform/windows/win32_tray.hpp"

#include <gtest/gtest.h>

#include "core/platform/windows/testing/win32_test_support.hpp"
#include "core/platform/windows/wic_png_codec.hpp"
#include "core/shell/tray_menu.hpp"
#include "core/platform/windows/utf16.hpp"

namespace quib::windows_platform {
namespace {

// Counts activations and keeps every menu id in the order the tray reports them, so a test can
// compare both after sending its messages.
struct RecordedEvents final : platform::TrayEvents {
    int activations = 0;
    std::vector<std::string> chosen;
    void on_activate() override { ++activations; }
    void on_menu(std::string_view id) override { chosen.emplace_back(id); }
};

platform::TrayMenu menu() { return shell::tray_menu(); }

// A 4 × 4 icon, as a PNG.
std::vector<std::uint8_t> icon_png(platform::PngCodec& png) {
    // Four by four pixels at four bytes each gives the 64 bytes, all set to 0x80; a failed encode
    // yields an empty vector instead of stopping the test.
    platform::RgbaImage image{4, 4, std::vector<std::uint8_t>(64, 0x80)};
    return png.encode(image).value_or(std::vector<std::uint8_t>{});
}

bool icon_shown(HWND window) { return testing::tray_icon_shown(window, Win32Tray::kIconId); }

struct MenuLine {
    std::string text;
    bool separator = false;
    bool greyed = false;
    // Defaulted equality lets EXPECT_EQ compare whole menus, and PrintTo makes a mismatch show the
    // text and both flags.
    bool operator==(const MenuLine&) const = default;
    friend void PrintTo(const MenuLine& line, std::ostream* out) {
        *out << '"' << line.text << '"' << (line.separator ? " separator" : "") << (line.greyed ? " greyed" : "");
    }
};

std::vector<MenuLine> lines(HMENU menu) {
    std::vector<MenuLine> out;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        wchar_t text[128] = {};
        MENUITEMINFOW info{};
        info.cbSize = sizeof(info);
        info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_STRING;
        info.dwTypeData = text;
        // One less than the buffer's size, so the zeroed last element stays as the terminator when
        // the text is converted.
        info.cch = 127;
        GetMenuItemInfoW(menu, i, TRUE, &info);
        const bool separator = (info.fType & MFT_SEPARATOR) != 0;
        // Whether a separator counts as greyed differs between systems.
        out.push_back({to_utf8_lossy(text), separator, !separator && (info.fState & MFS_GRAYED) != 0});
    }
    return out;
}

TEST(Win32Tray, AddsTheIconAndRemovesItWhenItGoes) {
    WicPngCodec png;
    RecordedEvents events;
    HWND window = nullptr;
    {
        Win32Tray tray(png, icon_png(png));
        const auto installed = tray.install(menu(), events);
        ASSERT_TRUE(installed) << installed.error().message;
        window = tray.callback_window();
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(icon_shown(window));
    }
    // The handle was kept past the tray's scope, so this asks about an icon that belonged to the
    // destroyed tray.
    EXPECT_FALSE(icon_shown(window));
}

TEST(Win32Tray, ShowsTheMenuInOrderWithAGreyedStatusLine) {
    WicPngCodec png;
    RecordedEvents events;
    Win32Tray tray(png, icon_png(png));
    ASSERT_TRUE(tray.install(menu(), events));
    const std::vector<MenuLine> expected{{"Not paired", false, true}, {"", true},           {"Get a password\xE2\x80\xA6"},
                                         {"Settings\xE2\x80\xA6"},       {"Lock"},           {"", true},
                                         {"Check for updates"},          {"Quit Quib"}};
    EXPECT_EQ(lines(tray.menu()), expected);

    tray.set_status("Linked to My phone");
    // The third argument enables the item: true leaves it ungreyed and false greys it, as the
    // checks at index 6 show.
    tray.set_item("update", "Restart to update to 1.1.0", true);
    // An unknown id changes nothing; the size check at the end shows no line was added.
    tray.set_item("nothing", "ignored", false);
    auto changed = lines(tray.menu());
    EXPECT_EQ(changed[0], (MenuLine{"Linked to My phone", false, true}));
    EXPECT_EQ(changed[6], (MenuLine{"Restart to update to 1.1.0"}));
    tray.set_item("update", "Installing update\xE2\x80\xA6", false);
    // An empty status keeps its greyed line at index 0 instead of removing it.
    tray.set_status("");
    changed = lines(tray.menu());
    EXPECT_EQ(changed[6], (MenuLine{"Installing update\xE2\x80\xA6", false, true}));
    EXPECT_EQ(changed[0], (MenuLine{"", false, true}));
    EXPECT_EQ(changed.size(), expected.size());
}

TEST(Win32Tray, LeftClicksActivateAndMenuChoicesReportTheirIds) {
    WicPngCodec png;
    RecordedEvents events;
    Win32Tray tray(png, icon_png(png));
    ASSERT_TRUE(tray.install(menu(), events));
    HWND window = tray.callback_window();
    for (UINT mouse : {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_MBUTTONUP, WM_MOUSEMOVE}) {
        // The low word carries the mouse message and the high word the icon id; SendMessageW
        // delivers each one before returning, so the count is final when it is checked.
        SendMessageW(window, Win32Tray::kCallbackMessage, 0, MAKELPARAM(mouse, Win32Tray::kIconId));
    }
    EXPECT_EQ(events.activations, 2);  // the release and the double click

    // The menu posts the chosen item's command; the status line and the
    // separator have none to choose.
    for (UINT command = Win32Tray::kFirstCommand; command < Win32Tray::kFirstCommand + 8; ++command) {
        PostMessageW(window, WM_COMMAND, command, 0);
    }
    // PostMessageW only queues the commands, so messages are pumped until the five choosable items
    // have been reported.
    ASSERT_TRUE(testing::pump_until([&] { return events.chosen.size() == 5; }));
    EXPECT_EQ(events.chosen, (std::vector<std::string>{"get", "settings", "lock", "update", "quit"}));
}

}  // namespace
}  // namespace quib::windows_platform
