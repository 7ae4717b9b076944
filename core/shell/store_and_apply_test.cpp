// The commands whose stored change the desktop follows.
#include "core/shell/store_and_apply.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/platform/fake/fake_accessibility_switch.hpp"
#include "core/platform/fake/fake_autostart.hpp"
#include "core/platform/fake/fake_hotkey.hpp"
#include "core/platform/fake/fake_secret_store.hpp"
#include "core/platform/fake/fake_tray.hpp"

namespace quib::shell {
namespace {

// A store over fake secrets, with a hotkey, autostart and accessibility switch that record calls;
// save always passes the switch.
struct SaveFixture {
    fake::FakeSecretStore secrets;
    state::EntryStore entries{secrets};
    fake::FakeHotkey hotkey;
    fake::FakeAutostart autostart;

    fake::FakeAccessibilitySwitch accessibility;

    Result<OrderedJson> save(const state::Settings& next) {
        return save_settings(entries, next, hotkey, autostart, &accessibility);
    }
};

// "x" is not a settings field and is lost; "theme" is kept, and the missing fields are written
// with their defaults.
TEST(SettingsSave, UnknownMembersAreDroppedAtTheNextSave) {
    SaveFixture f;
    f.secrets.put("settings", R"({"x":1,"theme":"dark"})");
    auto s = state::load_settings(f.entries);
    ASSERT_TRUE(f.save(s));
    EXPECT_EQ(f.secrets.get("settings"),
              R"({"relay_url":"https://relay.quibsecurity.com:3100","hotkey":"Ctrl+Alt+F","clipboard_clear_secs":30,"theme":"dark","start_on_login":true,"clipboard_sync":false,"read_browser_addresses":false})");
}

// Only the theme differs from the defaults, so no hotkey attempt or autostart call happens.
TEST(SettingsSave, LeavesHotkeyAndAutostartAloneWhenUnchanged) {
    SaveFixture f;
    auto next = state::default_settings();
    next.theme = "light";
    ASSERT_TRUE(f.save(next));
    EXPECT_TRUE(f.hotkey.attempts.empty());
    EXPECT_TRUE(f.autostart.calls.empty());
}

TEST(SettingsSave, RegistersAChangedHotkey) {
    SaveFixture f;
    auto next = state::default_settings();
    next.hotkey = "Ctrl+Alt+P";
    ASSERT_TRUE(f.save(next));
    EXPECT_EQ(f.hotkey.attempts, std::vector<std::string>{"Ctrl+Alt+P"});
    EXPECT_EQ(state::load_settings(f.entries).hotkey, "Ctrl+Alt+P");
    // Registered as asked: stored once, not written again.
    const auto calls = f.secrets.calls();
    // Ctrl+Alt+P registered as asked, so store_hotkey finds it already stored and skips a second
    // write.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), fake::FakeSecretStore::Call{"write", "settings"}), 1);
}

TEST(SettingsSave, StoresTheFallbackWhenTheNewHotkeyIsTaken) {
    SaveFixture f;
    f.hotkey.taken = {"Ctrl+Alt+P"};
    auto next = state::default_settings();
    next.hotkey = "Ctrl+Alt+P";
    next.theme = "dark";
    ASSERT_TRUE(f.save(next));
    // After Ctrl+Alt+P fails, the next attempt is Ctrl+Alt+Backslash, which is then stored in its
    // place.
    EXPECT_EQ(f.hotkey.attempts, (std::vector<std::string>{"Ctrl+Alt+P", "Ctrl+Alt+Backslash"}));
    const auto stored = state::load_settings(f.entries);
    EXPECT_EQ(stored.hotkey, "Ctrl+Alt+Backslash");
    // The fallback write keeps the other new fields, such as theme.
    EXPECT_EQ(stored.theme, "dark");
}

TEST(SettingsSave, KeepsTheNewHotkeyWhenNothingRegisters) {
    SaveFixture f;
    f.hotkey.taken = {"Ctrl+Alt+P", "Ctrl+Alt+Backslash"};
    auto next = state::default_settings();
    next.hotkey = "Ctrl+Alt+P";
    ASSERT_TRUE(f.save(next));
    // When every attempt fails, the requested value stays stored although nothing is registered.
    EXPECT_EQ(state::load_settings(f.entries).hotkey, "Ctrl+Alt+P");
}

TEST(SettingsSave, AppliesAChangedSignInChoice) {
    SaveFixture f;
    auto next = state::default_settings();
    next.start_on_login = false;
    f.autostart.succeed = false;  // a failing autostart service is not reported
    ASSERT_TRUE(f.save(next));
    next.start_on_login = true;
    ASSERT_TRUE(f.save(next));
    // Each call follows the changed flag: false gives disable, then true gives enable, despite
    // both failing.
    EXPECT_EQ(f.autostart.calls, (std::vector<std::string>{"disable", "enable"}));
}

TEST(SettingsSave, TurnsAccessibilityOnAndBackOffOnlyWhenTheChoiceChanges) {
    SaveFixture f;
    auto next = state::default_settings();
    next.read_browser_addresses = true;
    ASSERT_TRUE(f.save(next));
    EXPECT_EQ(f.accessibility.enabled, true);
    next.theme = "dark";
    // Only the theme changes here, so the switch is not touched again.
    ASSERT_TRUE(f.save(next));
    next.read_browser_addresses = false;
    ASSERT_TRUE(f.save(next));
    // The switch is set twice in total, once for each change of the choice.
    EXPECT_EQ(f.accessibility.sets, (std::vector<bool>{true, false}));
    EXPECT_EQ(f.accessibility.enabled, false);
}

TEST(SettingsSave, WithoutASwitchTheChoiceIsOnlyStored) {
    SaveFixture f;
    auto next = state::default_settings();
    next.read_browser_addresses = true;
    ASSERT_TRUE(save_settings(f.entries, next, f.hotkey, f.autostart, nullptr));
    EXPECT_TRUE(state::load_settings(f.entries).read_browser_addresses);
}

// The write fails, so none of the three changes is applied although all three fields differ.
TEST(SettingsSave, AStoreFailureChangesNothingElse) {
    SaveFixture f;
    f.secrets.fail("write", "settings", CoreError::keyring("Platform secure storage failure: full"));
    auto next = state::default_settings();
    next.hotkey = "Ctrl+Alt+P";
    next.start_on_login = false;
    next.read_browser_addresses = true;
    const auto result = f.save(next);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "keyring: Platform secure storage failure: full");
    EXPECT_TRUE(f.hotkey.attempts.empty());
    EXPECT_TRUE(f.autostart.calls.empty());
    EXPECT_TRUE(f.accessibility.sets.empty());
}

TEST(TrayStatus, OnlyASuccessfulRosterClearOrResetSaysNotPaired) {
    SaveFixture f;
    fake::FakeTray tray;
    // Making the roster removal fail makes both the clear and the reset fail here.
    f.secrets.fail("remove", "roster", CoreError::keyring("Couldn't access platform secure storage: locked"));
    EXPECT_FALSE(roster_clear(f.entries, tray));
    EXPECT_FALSE(reset_all(f.entries, tray, &f.accessibility));
    EXPECT_TRUE(tray.statuses.empty());

    SaveFixture g;
    g.secrets.put("roster", "[]");
    EXPECT_TRUE(roster_clear(g.entries, tray));
    EXPECT_FALSE(g.secrets.get("roster"));
    EXPECT_TRUE(reset_all(g.entries, tray, nullptr));
    // The same tray serves both fixtures; the two successful calls each add one status.
    EXPECT_EQ(tray.statuses, (std::vector<std::string>{"Not paired", "Not paired"}));
}

TEST(SetHotkey, StoresWhatWasRegisteredAndNothingWhenNothingWas) {
    SaveFixture f;
    f.hotkey.taken = {"Ctrl+Alt+P"};
    EXPECT_EQ(set_hotkey(f.hotkey, f.entries, "Ctrl+Alt+P"), "Ctrl+Alt+Backslash");
    EXPECT_EQ(state::load_settings(f.entries).hotkey, "Ctrl+Alt+Backslash");
    // Both candidates are taken, so "" comes back and the stored hotkey keeps its earlier value.
    f.hotkey.taken = {"Ctrl+Alt+Q", "Ctrl+Alt+Backslash"};
    EXPECT_EQ(set_hotkey(f.hotkey, f.entries, "Ctrl+Alt+Q"), "");
    EXPECT_EQ(state::load_settings(f.entries).hotkey, "Ctrl+Alt+Backslash");
}

}  // namespace
}  // namespace quib::shell
