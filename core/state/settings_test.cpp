/*
 * Checks that reading stored settings text fills missing members from the defaults, and falls back
 * to the complete defaults on any flaw in the text. It also checks that writing gives compact JSON
 * in member order, and that a store that cannot be read loads as the defaults. Each read case
 * pairs a stored text with the record it must read as. That record is built by changing a copy of
 * the defaults.
 */
#include "core/state/settings.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include "core/platform/fake/fake_secret_store.hpp"

namespace quib::state {
namespace {

// Builds an expected record by applying one change to a fresh copy of the defaults, so each case
// states only what differs from them. The captureless lambdas in the cases convert to this
// function pointer.
Settings with(void (*change)(Settings&)) {
    Settings s = default_settings();
    change(s);
    return s;
}

// One parameter of the reader test: a stored text and the exact record it must read as.
struct ReadCase {
    std::string stored;
    Settings expected;
    // Prints only the stored text, so a failing parameter can be recognised in the test output.
    friend std::ostream& operator<<(std::ostream& os, const ReadCase& c) { return os << c.stored; }
};

class SettingsReader : public ::testing::TestWithParam<ReadCase> {};

TEST_P(SettingsReader, ReadsWithDefaultsAndNeverFails) {
    EXPECT_EQ(parse_settings_text(GetParam().stored), GetParam().expected);
}

// Compared against default_settings() rather than written out, because the relay address comes
// from the build; it is initialised before the case list below uses it.
const Settings kDefaults = default_settings();

// The seven-value array is the longest accepted. An eighth value, a number where a flag belongs, a
// member given twice, negative, fractional or quoted seconds, or trailing text each throw away the
// whole record.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsReader,
    ::testing::Values(
        ReadCase{"{}", kDefaults},
        ReadCase{R"({"hotkey":"Ctrl+Shift+Space"})", with([](Settings& s) { s.hotkey = "Ctrl+Shift+Space"; })},
        ReadCase{" \n{\"theme\":\"dark\",\"x\":{\"y\":[1]}}\t ", with([](Settings& s) { s.theme = "dark"; })},
        ReadCase{R"({"clipboard_clear_secs":18446744073709551615,"relay_url":""})", with([](Settings& s) {
                     // The largest uint64_t value is kept as is. An empty relay address overrides
                     // the default rather than falling back to it.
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

// The quotes in the relay address must come out escaped. dump() with no indent gives the compact
// form, which has no spaces.
TEST(SettingsWriter, WritesCompactJsonInTheFixedOrder) {
    auto s = default_settings();
    s.relay_url = "https://relay.example/\"x\"";
    EXPECT_EQ(settings_to_json(s).dump(),
              R"({"relay_url":"https://relay.example/\"x\"","hotkey":"Ctrl+Alt+F","clipboard_clear_secs":30,"theme":"system","start_on_login":true,"clipboard_sync":false,"read_browser_addresses":false})");
}

TEST(SettingsLoad, ReadFailureGivesDefaults) {
    fake::FakeSecretStore secrets;
    EntryStore entries{secrets};
    // The entry holds a valid record, so getting the defaults back shows that the read failure
    // decided the result, not the entry's content.
    secrets.put("settings", R"({"theme":"dark"})");
    secrets.fail("read", "settings", CoreError::keyring("Platform secure storage failure: boom"));
    EXPECT_EQ(load_settings(entries), default_settings());
}

}  // namespace
}  // namespace quib::state
