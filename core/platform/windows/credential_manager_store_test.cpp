/*
 * Exercises CredentialManagerStore against the real Windows Credential Manager. The tests cover
 * UTF-8 texts that round-trip, the stored blob's layout and target name, replacement, missing
 * entries, isolation between services, blobs that are not UTF-16 text, and the entry layer's size
 * limit. Each test writes under a service name carrying the process id, and TearDown removes every
 * entry a test may have touched, so runs do not see each other's credentials.
 */
#include "core/platform/windows/credential_manager_store.hpp"

#include <gtest/gtest.h>
#include <windows.h>
#include <wincred.h>

#include <string>

#include "core/state/entry_store.hpp"

namespace quib::windows_platform {
namespace {

// Every test uses a service name of its own, and clears it again.
class CredentialManagerStoreTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Removal results are ignored: an entry a test never wrote reads as not found, which
        // remove already treats as success.
        for (const char* entry : {"roster", "settings", "clip-group", "device-identity"}) (void)store.remove(entry);
    }

    CredentialManagerStore store{"com.quibsecurity.desktop.test-" + std::to_string(GetCurrentProcessId())};
};

// What another program finds in the Credential Manager under the target name.
std::optional<std::wstring> stored_blob(const std::string& target) {
    PCREDENTIALW credential = nullptr;
    // Widening each char on its own keeps only ASCII names intact, and every target name these
    // tests pass is ASCII.
    const std::wstring wide(target.begin(), target.end());
    if (!CredReadW(wide.c_str(), CRED_TYPE_GENERIC, 0, &credential)) return std::nullopt;
    // The blob is read as wchar_t units directly, without the store's UTF-8 conversion, so the
    // tests see what another program would find.
    std::wstring blob(reinterpret_cast<const wchar_t*>(credential->CredentialBlob),
                      credential->CredentialBlobSize / sizeof(wchar_t));
    CredFree(credential);
    return blob;
}

TEST_F(CredentialManagerStoreTest, TextsRoundTripThroughUtf16) {
    // The empty text checks that a zero-size blob reads back as an empty value, not as a missing
    // entry.
    const std::string texts[] = {
        "",
        "[]",
        "{\"relay_url\":\"https://relay.example\"}",
        "Zürich – 東京 – 😀",  // two-byte, three-byte and a surrogate pair
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(store.write("roster", text));
        const auto read = store.read("roster");
        ASSERT_TRUE(read);
        ASSERT_TRUE(read.value().has_value());
        EXPECT_EQ(*read.value(), text);
    }
}

TEST_F(CredentialManagerStoreTest, TheSecretIsUtf16WithoutTerminatorUnderTheEntryAndServiceName) {
    ASSERT_TRUE(store.write("settings", "Zü😀"));
    EXPECT_EQ(stored_blob(store.target_name("settings")), std::wstring(L"Z\u00fc\U0001F600"));
    // Z, ü and the emoji's surrogate pair make four UTF-16 units; a fifth would mean a terminator
    // was stored.
    EXPECT_EQ(stored_blob(store.target_name("settings"))->size(), 4u);
}

TEST_F(CredentialManagerStoreTest, AWriteReplacesTheEarlierValue) {
    // Writing the longer value first shows that a shorter write leaves no tail of the earlier one
    // behind.
    ASSERT_TRUE(store.write("clip-group", "first, and longer"));
    ASSERT_TRUE(store.write("clip-group", "second"));
    EXPECT_EQ(store.read("clip-group").value().value(), "second");
}

TEST_F(CredentialManagerStoreTest, AMissingEntryReadsAsNoValueAndDeletesAsDone) {
    const auto read = store.read("device-identity");
    ASSERT_TRUE(read);
    EXPECT_FALSE(read.value().has_value());
    EXPECT_TRUE(store.remove("device-identity"));

    ASSERT_TRUE(store.write("device-identity", "x"));
    EXPECT_TRUE(store.remove("device-identity"));
    EXPECT_FALSE(store.read("device-identity").value().has_value());
    // Removing twice in a row checks that a second delete of the same entry also succeeds.
    EXPECT_TRUE(store.remove("device-identity"));
}

TEST_F(CredentialManagerStoreTest, EntriesOfOneServiceAreApartFromAnother) {
    CredentialManagerStore other{"com.quibsecurity.desktop.other-" + std::to_string(GetCurrentProcessId())};
    ASSERT_TRUE(store.write("roster", "ours"));
    EXPECT_FALSE(other.read("roster").value().has_value());
    EXPECT_TRUE(other.remove("roster"));
    EXPECT_EQ(store.read("roster").value().value(), "ours");
}

TEST_F(CredentialManagerStoreTest, ASecretThatIsNotUtf16TextIsAKeyringError) {
    // Built by hand to equal target_name("roster"), so the raw CredWriteW below lands where the
    // store reads.
    const std::wstring target = L"roster.com.quibsecurity.desktop.test-" + std::to_wstring(GetCurrentProcessId());
    const wchar_t user[] = L"roster";
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"odd length", std::string("ab\0", 3)},
        {"unpaired surrogate", std::string("\x00\xd8\x41\x00", 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = c.bytes;
        CREDENTIALW credential{};
        credential.Type = CRED_TYPE_GENERIC;
        credential.TargetName = const_cast<wchar_t*>(target.c_str());
        credential.UserName = const_cast<wchar_t*>(user);
        credential.CredentialBlobSize = static_cast<DWORD>(bytes.size());
        credential.CredentialBlob = reinterpret_cast<BYTE*>(bytes.data());
        credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
        // Writing raw bytes with CredWriteW skips the store's conversion and leaves what any other
        // program could have stored there.
        ASSERT_TRUE(CredWriteW(&credential, 0));

        const auto read = store.read("roster");
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().kind, ErrorKind::Keyring);
        // The "keyring: " prefix comes with the keyring error kind. The three-byte case is refused
        // by read's even-size check alone.
        EXPECT_EQ(read.error().message, "keyring: Data is not UTF-8 encoded");
    }
}

// The limit is the store layer's, so the Credential Manager's own (Wine
// enforces none) never decides: the longest text fits, one unit more is
// refused with the credential store's text and the old value stays.
TEST_F(CredentialManagerStoreTest, TheEntryLayerHoldsTheLimitOnTheRealStore) {
    state::EntryStore entries{store};
    const std::string longest(state::kMaxEntryUtf16Units, 'a');
    ASSERT_TRUE(entries.write_entry("roster", longest));
    EXPECT_EQ(entries.read_entry("roster").value().value(), longest);

    const struct {
        const char* name;
        std::string text;
    } too_long[] = {
        {"one unit more", longest + "a"},
        {"a surrogate pair past the end", std::string(state::kMaxEntryUtf16Units - 1, 'a') + "😀"},
    };
    for (const auto& c : too_long) {
        SCOPED_TRACE(c.name);
        const auto written = entries.write_entry("roster", c.text);
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().kind, ErrorKind::Keyring);
        EXPECT_EQ(written.error().message,
                  "keyring: Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars");
        // Each refused write leaves the earlier longest value readable.
        EXPECT_EQ(entries.read_entry("roster").value().value(), longest);
    }
}

}  // namespace
}  // namespace quib::windows_platform
