/*
 * Checks that encoding then decoding returns the input for every tail length, and that the strict
 * reader gives the exact text or error for each listed input.
 */
#include "core/common/base64.hpp"

#include <gtest/gtest.h>

#include <ostream>

namespace quib {
namespace {

// Folds both outcomes into one string, errors as "error: " and the reason, so each case is a
// single comparison.
std::string decoded_text(std::string_view b64) {
    auto result = base64_decode(b64);
    if (auto* error = std::get_if<Base64Error>(&result)) return "error: " + error->reason;
    const auto& bytes = std::get<Bytes>(result);
    return std::string(bytes.begin(), bytes.end());
}

TEST(Base64, RoundTripsEveryLengthRemainder) {
    // Lengths 0 to 6 cover each remainder modulo 3, so both padded tails and the unpadded form are
    // encoded.
    for (const std::string text : {"", "f", "fo", "foo", "foob", "fooba", "foobar"}) {
        const auto encoded = base64_encode(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        EXPECT_EQ(encoded.size() % 4, 0u);
        EXPECT_EQ(decoded_text(encoded), text);
    }
}

struct DecodeCase {
    std::string input;
    std::string expected;  // the decoded text, or "error: " and the reason
    // Lets gtest print a case as its quoted input when a parameterised test fails.
    friend std::ostream& operator<<(std::ostream& os, const DecodeCase& c) { return os << '"' << c.input << '"'; }
};

class Base64Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Base64Decode, IsStrict) { EXPECT_EQ(decoded_text(GetParam().input), GetParam().expected); }

// "Zg==Zg==" fails at offset 4 on the symbol after the padding, before any length check, and
// "Zm9vYg=" is refused for its length of 7. Symbols are reported by their byte value.
INSTANTIATE_TEST_SUITE_P(
    Cases, Base64Decode,
    ::testing::Values(
        // RFC 4648 test vectors.
        DecodeCase{"Zm9vYmFy", "foobar"}, DecodeCase{"Zm9vYg==", "foob"}, DecodeCase{"Zm9vYmE=", "fooba"},
        DecodeCase{"", ""}, DecodeCase{"+/+/", "\xfb\xff\xbf"},
        // Padding is required and must be where the length says.
        DecodeCase{"Zm9vYg", "error: Invalid padding"}, DecodeCase{"Zm9vYmE", "error: Invalid padding"},
        DecodeCase{"Zm9vYg=", "error: Invalid padding"}, DecodeCase{"Zg===", "error: Invalid padding"},
        DecodeCase{"====", "error: Invalid padding"},
        DecodeCase{"Zg==Zg==", "error: Invalid symbol 90, offset 4."},
        DecodeCase{"Zm=v", "error: Invalid symbol 118, offset 3."},
        // Only the standard alphabet: no URL-safe symbols, no whitespace.
        DecodeCase{"%%%", "error: Invalid symbol 37, offset 0."}, DecodeCase{"Zm9v-_==", "error: Invalid symbol 45, offset 4."},
        DecodeCase{"Zm9v\nYmFy", "error: Invalid symbol 10, offset 4."},
        // Non-canonical: the unused bits before the padding must be zero.
        DecodeCase{"Zh==", "error: Invalid last symbol 104, offset 1."},
        DecodeCase{"Zm9=", "error: Invalid last symbol 57, offset 2."}));

}  // namespace
}  // namespace quib
