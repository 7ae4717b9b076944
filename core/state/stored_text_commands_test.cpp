/*
 * Checks that a reset deletes the four entries in a fixed order and stops at the first failed
 * removal. It checks that saved texts are kept byte for byte and that non-JSON is refused. It also
 * checks that the entry store caps a value at 1280 UTF-16 units before any write, and refuses
 * stored bytes that are not UTF-8. Each test builds a fresh fake secret store; its call log shows
 * which operations reached it.
 */
#include "core/state/stored_text_commands.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include "core/platform/fake/fake_secret_store.hpp"
#include "core/state/identity_commands.hpp"

namespace quib::state {
namespace {

using Calls = std::vector<fake::FakeSecretStore::Call>;

// A fresh fake secret store, with an entry store reading and writing through it.
struct Fixture {
    fake::FakeSecretStore secrets;
    EntryStore entries{secrets};
};

struct ResetCase {
    std::string failing;  // the entry whose deletion fails, or "" for none
    Calls expected_calls;
    friend std::ostream& operator<<(std::ostream& os, const ResetCase& c) { return os << "failing " << c.failing; }
};

class ResetAll : public ::testing::TestWithParam<ResetCase> {};

TEST_P(ResetAll, DeletesInOrderAndStopsAtTheFirstFailure) {
    Fixture f;
    // Every entry exists before the reset, so each removal really deletes something and a failing
    // one can be seen still held afterwards.
    for (const char* entry : {"roster", "settings", "clip-group", "device-identity"}) f.secrets.put(entry, "1");
    const auto& c = GetParam();
    if (!c.failing.empty()) f.secrets.fail("remove", c.failing, CoreError::keyring("Platform secure storage failure: no"));

    const auto result = reset_all(f.entries);

    // The call log ends at the failing removal. When the last entry fails, the log holds all four
    // calls, the same as success, and only the result differs.
    EXPECT_EQ(f.secrets.calls(), c.expected_calls);
    if (c.failing.empty()) {
        EXPECT_TRUE(result);
    } else {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, "keyring: Platform secure storage failure: no");
        // The entry whose removal failed is still held.
        EXPECT_TRUE(f.secrets.get(c.failing));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResetAll,
    ::testing::Values(
        ResetCase{"", {{"remove", "roster"}, {"remove", "settings"}, {"remove", "clip-group"}, {"remove", "device-identity"}}},
        ResetCase{"roster", {{"remove", "roster"}}},
        ResetCase{"clip-group", {{"remove", "roster"}, {"remove", "settings"}, {"remove", "clip-group"}}},
        ResetCase{"device-identity",
                  {{"remove", "roster"}, {"remove", "settings"}, {"remove", "clip-group"}, {"remove", "device-identity"}}}));

TEST(ResetAll, SucceedsOnAnEmptyStore) {
    Fixture f;
    EXPECT_TRUE(reset_all(f.entries));
}

TEST(StoredTexts, AnyJsonValueIsKeptVerbatimAndNonJsonIsRefused) {
    Fixture f;
    for (const std::string text : {"42", " [ ] ", "null", R"({"z":1,"a":"é"})"}) {
        ASSERT_TRUE(roster_save(f.entries, text)) << text;
        // The stored text must equal the given text exactly, spaces and member order included.
        EXPECT_EQ(f.secrets.get("roster"), text);
    }
    const auto refused = clip_group_save(f.entries, "plain words");
    ASSERT_FALSE(refused);
    // rfind from position 0 only matches at the start, so this checks that the message begins with
    // the prefix.
    EXPECT_EQ(refused.error().message.rfind("json: ", 0), 0u);
    // Refused text is never written.
    EXPECT_FALSE(f.secrets.get("clip-group"));
}

TEST(EntryStore, EnforcesTheUtf16LimitBeforeWriting) {
    Fixture f;
    // 1280 ASCII bytes are 1280 UTF-16 units, the most a value may hold.
    const std::string at_limit(1280, 'x');
    EXPECT_TRUE(f.entries.write_entry("roster", at_limit));
    std::string emoji;  // 640 characters above U+FFFF: 1280 units
    for (int i = 0; i < 640; ++i) emoji += "\xF0\x9F\x98\x80";
    EXPECT_TRUE(f.entries.write_entry("roster", emoji));
    // Clears the log so the check below sees only the calls made by the refused writes.
    f.secrets.clear_calls();

    // Each text is one unit over the limit: 1281 single units; 1280 units plus one; and 1279 units
    // plus a two-unit character.
    for (const std::string& text : {std::string(1281, 'x'), emoji + "x", std::string(1279, 'x') + "\xF0\x9F\x98\x80"}) {
        const auto refused = f.entries.write_entry("roster", text);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(),
                  CoreError::keyring("Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars"));
    }
    // None of the refused writes reached the secret store, so the limit is checked before writing.
    EXPECT_TRUE(f.secrets.calls().empty());
    // 1280 x would be 1280 bytes too; 2560 bytes of two-byte characters are also 1280 units.
    EXPECT_TRUE(f.entries.write_entry("roster", std::string(640, 'x') + [] {
        std::string s;
        for (int i = 0; i < 640; ++i) s += "\xC3\xA9";
        return s;
    }()));
}

TEST(EntryStore, RefusesStoredBytesThatAreNotUtf8) {
    Fixture f;
    // Each byte string here is invalid UTF-8. Each read of it is refused with the same error
    // rather than passed on.
    for (const std::string bad : {"\xff", "\xC3", "\xED\xA0\x80", "\xC0\xAF"}) {
        f.secrets.put("roster", bad);
        const auto read = f.entries.read_entry("roster");
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), CoreError::keyring("Data is not UTF-8 encoded"));
    }
    EXPECT_FALSE(f.entries.read_entry("clip-group").value());  // missing is no error
}

}  // namespace
}  // namespace quib::state
