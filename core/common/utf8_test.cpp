/*
 * Checks validity against one sample of each accepted and refused form, lossy repair byte by byte,
 * and Latin-1 conversion with its UTF-16 length.
 */
#include "core/common/utf8.hpp"

#include <gtest/gtest.h>

namespace quib {
namespace {

TEST(Utf8, ValidityFollowsTheStandard) {
    for (const std::string good : {"", "plain", "\xC3\xA9", "\xE2\x80\xA6", "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF"}) {
        EXPECT_TRUE(is_valid_utf8(good)) << good;
    }
    // Lone continuation, truncated, overlong, surrogate, above U+10FFFF, invalid lead.
    for (const std::string bad : {"\x80", "\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF"}) {
        EXPECT_FALSE(is_valid_utf8(bad));
    }
}

TEST(Utf8, LossyReadingReplacesEachBadByte) {
    EXPECT_EQ(utf8_lossy("a\xFF" "b\xC3\xA9"), "a\xEF\xBF\xBD" "b\xC3\xA9");
    // The truncated sequence's lead and its continuation byte are each replaced, giving two
    // replacement characters.
    EXPECT_EQ(utf8_lossy("\xE2\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Utf8, Latin1BecomesTwoByteSequences) {
    EXPECT_EQ(latin1_to_utf8("caf\xE9 \xFF!"), "caf\xC3\xA9 \xC3\xBF!");
    EXPECT_EQ(utf16_length(latin1_to_utf8("\xE9\xE9")), 2u);
}

}  // namespace
}  // namespace quib
