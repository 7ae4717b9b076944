// The desktop commands as the page calls them, through the dispatcher.
#include <gtest/gtest.h>

#include <optional>

#include "core/shell/testing/core_on_fakes.hpp"

namespace quib::shell {
namespace {

using Fixture = CoreOnFakes;

TEST(DesktopCommands, AnswerThroughTheBridge) {
    Fixture f;
    EXPECT_EQ(f.call_main("copy_secret", R"({"value":"pw"})"), (Reply{true, "null"}));
    EXPECT_EQ(f.clipboard.text(), "pw");
    EXPECT_EQ(f.call_main("clip_place_image", R"({"pngB64":"%%%"})"), (Reply{false, R"({"kind":"other","message":"bad png"})"}));
    EXPECT_EQ(f.call_main("clip_watch_start", "{}"), (Reply{true, "null"}));
    EXPECT_TRUE(f.listener.wait_listening(1));
    EXPECT_EQ(f.call_main("clip_watch_stop", "{}"), (Reply{true, "null"}));
    EXPECT_TRUE(f.listener.wait_listening(0));
    f.clipboard.fail_writes("refused");
    EXPECT_EQ(f.call_main("copy_secret", R"({"value":"pw"})"),
              (Reply{false, R"({"kind":"other","message":"clipboard: refused"})"}));
}

TEST(DesktopCommands, BrowserAddressesTurnAccessibilityOnUntilUntickedOrReset) {
    Fixture f;
    EXPECT_EQ(f.call_main("settings_save", R"({"next":{"read_browser_addresses":true}})"), (Reply{true, "null"}));
    EXPECT_EQ(f.accessibility.enabled, true);
    EXPECT_EQ(f.call_main("settings_save", R"({"next":{"read_browser_addresses":false}})"), (Reply{true, "null"}));
    EXPECT_EQ(f.accessibility.enabled, false);
    // "Reset this PC" forgets the choice, so what it turned on goes off too.
    EXPECT_EQ(f.call_main("settings_save", R"({"next":{"read_browser_addresses":true}})"), (Reply{true, "null"}));
    EXPECT_EQ(f.call_main("reset_all", "{}"), (Reply{true, "null"}));
    EXPECT_EQ(f.accessibility.enabled, false);
    EXPECT_EQ(f.accessibility.sets, (std::vector<bool>{true, false, true, false}));
}

TEST(DesktopCommands, SettingsSaveMovesTheHotkeyWithItsFallback) {
    Fixture f;
    f.hotkey.taken = {"Ctrl+Alt+P"};
    EXPECT_EQ(f.call_main("settings_save", R"({"next":{"hotkey":"Ctrl+Alt+P"}})"), (Reply{true, "null"}));
    EXPECT_EQ(f.hotkey.registered, "Ctrl+Alt+Backslash");
    EXPECT_EQ(f.call_main("set_hotkey", R"({"accel":"Ctrl+Alt+Backslash"})"), (Reply{true, R"("Ctrl+Alt+Backslash")"}));
}

}  // namespace
}  // namespace quib::shell
