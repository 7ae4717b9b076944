/*
 * Checks both conversions on pairs that must round-trip, including text beyond the BMP and an
 * embedded null. It also checks that malformed input on either side becomes U+FFFD.
 */
#include "core/platform/windows/wide_text.hpp"

#include <gtest/gtest.h>

namespace quib::windows_platform {
namespace {

TEST(WideText, ConvertsBothWays) {
    const std::vector<std::pair<std::string, std::wstring>> cases{
        {"", L""},
        {"plain", L"plain"},
        {"Get a password\xE2\x80\xA6", L"Get a password\u2026"},
        {"\xF0\x9F\x94\x91 key", std::wstring{wchar_t(0xD83D), wchar_t(0xDD11)} + L" key"},  // beyond the BMP
        {std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
    };
    // Each pair is tested in both directions, so every case must convert back exactly.
    for (const auto& [utf8, wide] : cases) {
        EXPECT_EQ(to_wide(utf8), wide) << utf8;
        EXPECT_EQ(to_utf8(wide), utf8) << utf8;
    }
}

TEST(WideText, ReplacesWhatIsNotText) {
    EXPECT_EQ(to_wide("a\xFF" "b"), L"a\uFFFDb");
    // One U+FFFD is expected for each byte of the overlong sequence.
    EXPECT_EQ(to_wide("\xC0\xAF"), L"\uFFFD\uFFFD");  // an overlong "/"
    EXPECT_EQ(to_utf8(std::wstring{L'a', wchar_t(0xD800), L'b'}), "a\xEF\xBF\xBD" "b");  // a lone high surrogate
    EXPECT_EQ(to_utf8(std::wstring{wchar_t(0xDC00)}), "\xEF\xBF\xBD");                  // a lone low surrogate
}

}  // namespace
}  // namespace quib::windows_platform
