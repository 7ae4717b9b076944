/*
 * Checks that parse_semantic_version is strict and that compare orders a rising list of versions,
 * testing each neighbouring pair both ways.
 */
#include "core/desktop/semantic_version.hpp"

#include <gtest/gtest.h>

namespace quib::desktop {
namespace {

// Gives 2 when either side fails to parse. That value is outside compare's -1..1, so the caller's
// EXPECT_EQ fails as well.
int order(std::string_view a, std::string_view b) {
    const auto x = parse_semantic_version(a);
    const auto y = parse_semantic_version(b);
    EXPECT_TRUE(x && y) << a << " " << b;
    return x && y ? compare(*x, *y) : 2;
}

TEST(SemanticVersion, OrdersByPrecedence) {
    // Each version is lower than the next one (the list of the standard's own example, and more).
    const std::vector<std::string_view> rising{
        "0.9.9",         "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
        "1.0.0-beta.2",  "1.0.0-beta.11", "1.0.0-rc.1",  "1.0.0",            "1.0.1",
        "1.2.0",         "1.10.0",      "2.0.0",         "18446744073709551615.0.0"};
    // Only neighbours are compared, in both directions.
    for (std::size_t i = 0; i + 1 < rising.size(); ++i) {
        EXPECT_EQ(order(rising[i], rising[i + 1]), -1) << rising[i] << " < " << rising[i + 1];
        EXPECT_EQ(order(rising[i + 1], rising[i]), 1) << rising[i + 1] << " > " << rising[i];
    }
    // Build data is ignored on either side, including pre-releases that differ only in build.
    EXPECT_EQ(order("1.0.0+build.5", "1.0.0"), 0);
    EXPECT_EQ(order("1.0.0-rc.1+a", "1.0.0-rc.1+b"), 0);
}

TEST(SemanticVersion, RefusesWhatTheStandardDoesNotWrite) {
    // Includes a value one past the uint64 maximum, whitespace padding and an empty pre-release or
    // build.
    for (std::string_view text : {"", "1", "1.0", "1.0.0.0", "v1.0.0", "01.0.0", "1.00.0", "1.0.0-", "1.0.0-01",
                                  "1.0.0-a..b", "1.0.0+", "1.0.0-a_b", " 1.0.0", "1.0.0 ", "-1.0.0",
                                  "18446744073709551616.0.0", "1.0.x"}) {
        EXPECT_FALSE(parse_semantic_version(text)) << "'" << text << "'";
    }
    // "1.0.0-0a" passes because an alphanumeric identifier may start with zero.
    for (std::string_view text : {"0.0.0", "1.0.0-0", "1.0.0-x-y.7", "1.0.0+20261216.sha.5114f85", "1.0.0-0a"}) {
        EXPECT_TRUE(parse_semantic_version(text)) << "'" << text << "'";
    }
}

}  // namespace
}  // namespace quib::desktop
