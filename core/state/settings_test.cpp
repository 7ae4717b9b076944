#include "core/state/settings.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include "core/platform/fake/fake_accessibility_switch.hpp"
#include "core/platform/fake/fake_autostart.hpp"
#include "core/platform/fake/fake_hotkey.hpp"
#include "core/platform/fake/fake_secret_store.hpp"
#include "core/state/settings_commands.hpp"

namespace quib::state {
namespace {

Settings with(void (*change)(Settings&)) {
    Settings s = default_settings();
    change(s);
    return s;
}

struct ReadCase {
    std::string stored;
    Settings expected;
    friend std::ostream& operator<<(std::ostream& os, const ReadCase& c) { return os << c.stored; }
};

class SettingsReader : public ::testing::TestWithParam<ReadCase> {};

TEST_P(SettingsReader, ReadsWithDefaultsAndNeverFails) {
    EXPECT_EQ(parse_settings_text(GetParam().stored), GetParam().expected);
}

const Settings kDefaults = default_settings();

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsReader,
    ::testing::Values(
        ReadCase{"{}", kDefaults},
        ReadCase{R"({"hotkey":"Ctrl+Shift+Space"})", with([](Settings& s) { s.hotkey = "Ctrl+Shift+Space"; })},
        ReadCase{" \n{\"theme\":\"dark\",\"x\":{\"y\":[1]}}\t ", with([](Settings& s) { s.theme = "dark"; })},
        ReadCase{R"({"clipboard_clear_secs":18446744073709551615,"relay_url":""})", with([](Settings& s) {
                     s.clipboard_clear_secs = 18446744073709551615u;
                     s.relay_url = "";
                 })},
        // A record written before clipboard sync existed.
        ReadCase{R"({"relay_url":"https://r","hotkey":"Ctrl+Alt+P","clipboard_clear_secs":5,"theme":"light","start_on_login":false})",
                 with([](Settings& s) {
                     s.relay_url = "https://r", s.hotkey = "Ctrl+Alt+P", s.clipboard_clear_secs = 5, s.theme = "light";
                     s.start_on_login = false;
                 })},
        // The six values as an array, in member order.
        ReadCase{R"(["https://r","Ctrl+Alt+P",0,"dark",false,true])", with([](Settings& s) {
                     s.relay_url = "https://r", s.hotkey = "Ctrl+Alt+P", s.clipboard_clear_secs = 0, s.theme = "dark";
                     s.start_on_login = false, s.clipboard_sync = true;
                 })},
        ReadCase{R"(["https://r","Ctrl+Alt+P",0,"dark",false,true,true])", with([](Settings& s) {
                     s.relay_url = "https://r", s.hotkey = "Ctrl+Alt+P", s.clipboard_clear_secs = 0, s.theme = "dark";
                     s.start_on_login = false, s.clipboard_sync = true, s.read_browser_addresses = true;
                 })},
        // Everything below reads as the complete defaults, the hotkey included.
        ReadCase{R"({"hotkey":"Ctrl+Alt+P","clipboard_clear_secs":-5})", kDefaults},
        ReadCase{R"({"hotkey":"Ctrl+Alt+P","clipboard_clear_secs":1.5})", kDefaults},
        ReadCase{R"({"hotkey":"Ctrl+Alt+P","clipboard_clear_secs":"30"})", kDefaults},
        ReadCase{R"({"hotkey":"Ctrl+Alt+P","theme":null})", kDefaults},
        ReadCase{R"({"hotkey":"Ctrl+Alt+P","start_on_login":1})", kDefaults},
        ReadCase{R"({"hotkey":"Ctrl+Alt+P","relay_url":"a","relay_url":"b"})", kDefaults},
        ReadCase{R"({"hotkey":"Ctrl+Alt+P"} trailing)", kDefaults},
        ReadCase{R"({"hotkey":"Ctrl+Alt+P","read_browser_addresses":"yes"})", kDefaults},
        ReadCase{R"(["https://r","Ctrl+Alt+P",0,"dark",false,true,true,true])", kDefaults},
        ReadCase{R"(["https://r","Ctrl+Alt+P",0,"dark",false,true,7])", kDefaults},
        ReadCase{"not json", kDefaults}, ReadCase{"", kDefaults}, ReadCase{"\"text\"", kDefaults}));

TEST(SettingsWriter, WritesCompactJsonInTheFixedOrder) {
    auto s = default_settings();
    s.relay_url = "https://relay.example/\"x\"";
    EXPECT_EQ(settings_to_json(s).dump(),
              R"({"relay_url":"https://relay.example/\"x\"","hotkey":"Ctrl+Alt+F","clipboard_clear_secs":30,"theme":"system","start_on_login":true,"clipboard_sync":false,"read_browser_addresses":false})");
}

struct SaveFixture {
    fake::FakeSecretStore secrets;
    EntryStore entries{secrets};
    fake::FakeHotkey hotkey;
    fake::FakeAutostart autostart;

    fake::FakeAccessibilitySwitch accessibility;

    Result<OrderedJson> save(const Settings& next) {
        return settings_save(entries, next, hotkey, autostart, &accessibility);
    }
};

TEST(SettingsLoad, ReadFailureGivesDefaults) {
    SaveFixture f;
    f.secrets.put("settings", R"({"theme":"dark"})");
    f.secrets.fail("read", "settings", CoreError::keyring("Platform secure storage failure: boom"));
    EXPECT_EQ(load_settings(f.entries), default_settings());
}

TEST(SettingsSave, UnknownMembersAreDroppedAtTheNextSave) {
    SaveFixture f;
    f.secrets.put("settings", R"({"x":1,"theme":"dark"})");
    auto s = load_settings(f.entries);
    ASSERT_TRUE(f.save(s));
    EXPECT_EQ(f.secrets.get("settings"),
              R"({"relay_url":"https://relay.quibsecurity.com:3100","hotkey":"Ctrl+Alt+F","clipboard_clear_secs":30,"theme":"dark","start_on_login":true,"clipboard_sync":false,"read_browser_addresses":false})");
}

TEST(SettingsSave, LeavesHotkeyAndAutostartAloneWhenUnchanged) {
    SaveFixture f;
    auto next = default_settings();
    next.theme = "light";
    ASSERT_TRUE(f.save(next));
    EXPECT_TRUE(f.hotkey.attempts.empty());
    EXPECT_TRUE(f.autostart.calls.empty());
}

TEST(SettingsSave, RegistersAChangedHotkey) {
    SaveFixture f;
    auto next = default_settings();
    next.hotkey = "Ctrl+Alt+P";
    ASSERT_TRUE(f.save(next));
    EXPECT_EQ(f.hotkey.attempts, std::vector<std::string>{"Ctrl+Alt+P"});
    EXPECT_EQ(load_settings(f.entries).hotkey, "Ctrl+Alt+P");
}

TEST(SettingsSave, StoresTheFallbackWhenTheNewHotkeyIsTaken) {
    SaveFixture f;
    f.hotkey.taken = {"Ctrl+Alt+P"};
    auto next = default_settings();
    next.hotkey = "Ctrl+Alt+P";
    next.theme = "dark";
    ASSERT_TRUE(f.save(next));
    EXPECT_EQ(f.hotkey.attempts, (std::vector<std::string>{"Ctrl+Alt+P", "Ctrl+Alt+Backslash"}));
    const auto stored = load_settings(f.entries);
    EXPECT_EQ(stored.hotkey, "Ctrl+Alt+Backslash");
    EXPECT_EQ(stored.theme, "dark");
}

TEST(SettingsSave, KeepsTheNewHotkeyWhenNothingRegisters) {
    SaveFixture f;
    f.hotkey.taken = {"Ctrl+Alt+P", "Ctrl+Alt+Backslash"};
    auto next = default_settings();
    next.hotkey = "Ctrl+Alt+P";
    ASSERT_TRUE(f.save(next));
    EXPECT_EQ(load_settings(f.entries).hotkey, "Ctrl+Alt+P");
}

TEST(SettingsSave, AppliesAChangedSignInChoice) {
    SaveFixture f;
    auto next = default_settings();
    next.start_on_login = false;
    f.autostart.succeed = false;  // a failing autostart service is not reported
    ASSERT_TRUE(f.save(next));
    next.start_on_login = true;
    ASSERT_TRUE(f.save(next));
    EXPECT_EQ(f.autostart.calls, (std::vector<std::string>{"disable", "enable"}));
}

TEST(SettingsSave, TurnsAccessibilityOnAndBackOffOnlyWhenTheChoiceChanges) {
    SaveFixture f;
    auto next = default_settings();
    next.read_browser_addresses = true;
    ASSERT_TRUE(f.save(next));
    EXPECT_EQ(f.accessibility.enabled, true);
    next.theme = "dark";
    ASSERT_TRUE(f.save(next));
    next.read_browser_addresses = false;
    ASSERT_TRUE(f.save(next));
    EXPECT_EQ(f.accessibility.sets, (std::vector<bool>{true, false}));
    EXPECT_EQ(f.accessibility.enabled, false);
}

TEST(SettingsSave, WithoutASwitchTheChoiceIsOnlyStored) {
    SaveFixture f;
    auto next = default_settings();
    next.read_browser_addresses = true;
    ASSERT_TRUE(settings_save(f.entries, next, f.hotkey, f.autostart, nullptr));
    EXPECT_TRUE(load_settings(f.entries).read_browser_addresses);
}

TEST(SettingsSave, AStoreFailureChangesNothingElse) {
    SaveFixture f;
    f.secrets.fail("write", "settings", CoreError::keyring("Platform secure storage failure: full"));
    auto next = default_settings();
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

}  // namespace
}  // namespace quib::state
