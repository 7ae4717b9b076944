/*
 * Tests the minisign reader and verifier against a key and signatures made with the minisign tool
 * over a short package text. The tests cover both hashing modes being accepted, each kind of
 * tampering refused with its own message, malformed texts refused, and trusted comment fields
 * found by name.
 */
#include "core/desktop/minisign.hpp"

#include <gtest/gtest.h>

#include "core/common/crypto.hpp"

namespace quib::desktop {
namespace {

// Made with the minisign tool: `minisign -G`, then `minisign -S` (and `-l`
// for the unhashed form) over the package text below.
constexpr std::string_view kKey =
    "untrusted comment: minisign public key 5307A01A00542DF4\n"
    "RWT0LVQAGqAHU1EZnaw2/9eSdqFHJpL3lSr/1P4uftnGcXYr79PM4nBM\n";
// The test below expects this to read as the same key as kKey, through the reader's embedded
// branch.
constexpr std::string_view kEmbeddedKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNTMwN0EwMUEwMDU0MkRGNApSV1QwTFZRQUdxQUhVMUVabmF3Mi85ZVNkcUZI"
    "SnBMM2xTci8xUDR1ZnRuR2NYWXI3OVBNNG5CTQo=";
// The exact bytes both signatures cover, final line end included; changing any of them must fail
// verification.
constexpr std::string_view kPackage = "quib package 1.2.0\n";
// The prehashed signature; its trusted comment separates fields with tabs.
constexpr std::string_view kPrehashed =
    "untrusted comment: signature from minisign secret key\n"
    "RUT0LVQAGqAHUx4PcNRRB9GvLI5Hikr0uO1YgYVd6ArK9FW6GAYumf0CgpgAuVR90yit0bmjrqn7B4FJC8fW+sCDxkcooM/Pswk=\n"
    "trusted comment: timestamp:1765900000\tfile:pkg\tversion:1.2.0\n"
    "Nptu69ZfNaaFKzSBxTN5kTKDIvnnTiFIgU1AK9DqR+JwhmYMaymX8GcVtlNugUjjgrCpWLl0sB1Fn9HFukIIDQ==\n";
// The unhashed signature; its trusted comment separates fields with a space.
constexpr std::string_view kUnhashed =
    "untrusted comment: signature from minisign secret key\n"
    "RWT0LVQAGqAHU/p9r7PT5FVv5J+DVyQFHqhH1v0Kbw9yiFlp2KDMKJLTBt83nu2d48rPA12IeNfsTFMGrO+RBkeNn9tJvu3OIQk=\n"
    "trusted comment: file:pkg version:1.2.0\n"
    "BB0pZetkieRcO0y2j+SQbZ2/pxWp1ius6WluZ3XMwpC0hHuBpR/SSNwDyTz/5/pusE22dyupXELoa3azRSqiCA==\n";
// The same package signed with another key.
constexpr std::string_view kOtherKeys =
    "untrusted comment: signature from minisign secret key\n"
    "RURgo9wxpJK1+hSJkmRUJZgxMKxQkMEGR4sSgbIFuMf1jY3f0uhy89QkXUSAhFBCAjcxSAmoAN6ssOebltMTTni+Ha424GPFjwY=\n"
    "trusted comment: file:pkg\tversion:1.2.0\n"
    "qvUyorF+6vLrDur0IYoFoOk2NUJfWQXx66jEnuAnj5JE//oab16tu13vKWlAbJ0exgxTa3ySVm2nXsmX97ebBQ==\n";

// Both helpers use std::get, which throws if reading failed, so a bad fixture fails the test.
MinisignPublicKey key() { return std::get<MinisignPublicKey>(read_minisign_public_key(kKey)); }
MinisignSignature signature(std::string_view text) { return std::get<MinisignSignature>(read_minisign_signature(text)); }

// Turns the verdict into "ok" or the refusal text, so cases compare plain strings.
std::string verdict(const MinisignSignature& sig, std::string_view file) {
    const auto result = verify_minisign(key(), sig, as_bytes(file));
    return std::holds_alternative<std::monostate>(result) ? "ok" : std::get<std::string>(result);
}

TEST(Minisign, ReadsTheKeyInEveryFormItIsGiven) {
    const auto expected = key();
    // The third form is the bare key line with no comment line.
    for (std::string_view text : {kKey, kEmbeddedKey, std::string_view("RWT0LVQAGqAHU1EZnaw2/9eSdqFHJpL3lSr/1P4uftnGcXYr79PM4nBM")}) {
        const auto read = read_minisign_public_key(text);
        ASSERT_TRUE(std::holds_alternative<MinisignPublicKey>(read)) << std::get<std::string>(read);
        EXPECT_EQ(std::get<MinisignPublicKey>(read).key_id, expected.key_id);
        EXPECT_EQ(std::get<MinisignPublicKey>(read).key, expected.key);
    }
    EXPECT_EQ(expected.key_id[0], 0xF4);  // minisign prints the id with its bytes reversed
}

TEST(Minisign, AcceptsBothAlgorithmsOverTheRightPackage) {
    EXPECT_EQ(verdict(signature(kPrehashed), kPackage), "ok");
    EXPECT_TRUE(signature(kPrehashed).prehashed);
    EXPECT_EQ(verdict(signature(kUnhashed), kPackage), "ok");
    EXPECT_FALSE(signature(kUnhashed).prehashed);
}

TEST(Minisign, RefusesEveryChange) {
    struct Case {
        std::string name;
        MinisignSignature sig;
        std::string file;
        std::string expected;
    };
    auto edited_comment = signature(kPrehashed);
    edited_comment.trusted_comment = "timestamp:1765900000\tfile:pkg\tversion:9.9.9";
    auto other_key_with_our_id = signature(kOtherKeys);
    // Borrowing our key id gets past the id check, so the failure must come from the signature
    // itself.
    other_key_with_our_id.key_id = key().key_id;
    auto swapped_algorithm = signature(kPrehashed);
    // Clearing the flag makes the verifier check the raw file against a signature made over its
    // hash.
    swapped_algorithm.prehashed = false;
    const std::string package(kPackage);
    const std::vector<Case> cases{
        {"another key", signature(kOtherKeys), package, "the package is signed by another key"},
        {"another key under our id", other_key_with_our_id, package, "the package does not match its signature"},
        {"one byte changed", signature(kPrehashed), "quib package 1.2.1\n", "the package does not match its signature"},
        {"truncated", signature(kPrehashed), package.substr(0, 10), "the package does not match its signature"},
        {"unhashed, truncated", signature(kUnhashed), package.substr(0, 10), "the package does not match its signature"},
        {"the algorithm swapped", swapped_algorithm, package, "the package does not match its signature"},
        {"trusted comment edited", edited_comment, package, "the signature's trusted comment has been altered"},
    };
    // Each case changes one thing, and each expected message names the first check that fails.
    for (const auto& c : cases) EXPECT_EQ(verdict(c.sig, c.file), c.expected) << c.name;
}

TEST(Minisign, RefusesTextsNotInItsFormat) {
    const std::vector<std::pair<std::string, std::string>> signatures{
        {"", "the signature is not in minisign's format"},
        {std::string(kPrehashed.substr(0, kPrehashed.rfind("Nptu"))), "the signature is not in minisign's format"},
        {"untrusted comment: x\nRUT0\ntrusted comment: y\nAAAA\n", "the signature has the wrong length"},
        {"untrusted comment: x\n!!!!\ntrusted comment: y\nAAAA\n", "the signature is not Base64: Invalid symbol"},
    };
    for (const auto& [text, expected] : signatures) {
        const auto read = read_minisign_signature(text);
        ASSERT_TRUE(std::holds_alternative<std::string>(read)) << text;
        // Only a prefix is compared, since the Base64 reader's reason may carry more text.
        EXPECT_EQ(std::get<std::string>(read).substr(0, expected.size()), expected) << text;
    }
    // Refused: an empty text, three lines, and a comment with a key line too short to be a key.
    for (std::string_view text : {std::string_view(""), std::string_view("untrusted comment: a\nb\nc\n"),
                                  std::string_view("untrusted comment: x\nRWT0\n")}) {
        EXPECT_TRUE(std::holds_alternative<std::string>(read_minisign_public_key(text))) << text;
    }
}

TEST(Minisign, FindsTheTrustedCommentsFields) {
    EXPECT_EQ(trusted_comment_field("timestamp:1\tfile:quib.tar.gz\tversion:1.2.0", "version"), "1.2.0");
    EXPECT_EQ(trusted_comment_field("file:quib.tar.gz version:1.2.0", "file"), "quib.tar.gz");
    EXPECT_EQ(trusted_comment_field("  version:2.0.0  ", "version"), "2.0.0");
    // Shows the name must open the token, so "subversion" does not match "version".
    EXPECT_EQ(trusted_comment_field("subversion:1.0.0", "version"), "");
    // A space ends the token, so "version" without a colon is no field.
    EXPECT_EQ(trusted_comment_field("version 1.0.0", "version"), "");
    EXPECT_EQ(trusted_comment_field("", "version"), "");
}

}  // namespace
}  // namespace quib::desktop
