/*
 * Checks the JSON helpers on fixed inputs: member order and compactness of both writers, the
 * writer's error text, which texts the reader accepts with and without duplicate refusal, the
 * depth limit across all four readers, and which values json_as_u64 takes.
 */
#include "core/common/json.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace quib {
namespace {

std::string sorted(const Json& value) { return write_json_sorted(value).value(); }

TEST(JsonWriting, SortedWriterOrdersMembersByBytesAtEveryLevel) {
    // Upper case sorts before lower case, and a prefix before its extensions.
    const auto value = Json::parse(R"({"b":1,"a":{"z":true,"Z":null},"B":[{"y":"é","x":2}],"aa":"x"})");
    // Byte order puts "B" (0x42) before "a" (0x61), and "a" before its extension "aa"; the array
    // keeps its element order while the object inside it is sorted.
    EXPECT_EQ(sorted(value), R"({"B":[{"x":2,"y":"é"}],"a":{"Z":null,"z":true},"aa":"x","b":1})");
}

TEST(JsonWriting, FixedOrderWriterKeepsInsertionOrderAndIsCompact) {
    OrderedJson record;
    record["zeta"] = "a \"quoted\"\nline";
    record["alpha"] = 30;
    // zeta stays before alpha as inserted, and the quote and newline inside the string are
    // escaped.
    EXPECT_EQ(write_json_fixed_order(record).value(), R"({"zeta":"a \"quoted\"\nline","alpha":30})");
}

TEST(JsonWriting, InvalidUtf8IsAWriterError) {
    const auto written = write_json_sorted(Json(std::string("\xff")));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message.rfind("json: ", 0), 0u);
    EXPECT_EQ(written.error().message.find("[json.exception"), std::string::npos);
}

struct ReadCase {
    std::string text;
    bool refuse_duplicates;
    bool ok;
    friend std::ostream& operator<<(std::ostream& os, const ReadCase& c) { return os << '"' << c.text << '"'; }
};

class JsonReading : public ::testing::TestWithParam<ReadCase> {};

TEST_P(JsonReading, AcceptsOneValueWithOptionalDuplicateRefusal) {
    const auto& c = GetParam();
    EXPECT_EQ(read_json(c.text, c.refuse_duplicates).ok(), c.ok) << c.text;
}

// Empty text, trailing text and a second value are refused; a repeated member is refused only when
// asked, and only within one object, even with other members between the repeats.
INSTANTIATE_TEST_SUITE_P(
    Cases, JsonReading,
    ::testing::Values(ReadCase{" [ ] ", false, true}, ReadCase{"42", true, true}, ReadCase{"null", true, true},
                      ReadCase{"plain words", false, false}, ReadCase{"{} x", false, false},
                      ReadCase{"{}{}", false, false}, ReadCase{"", false, false},
                      ReadCase{R"({"a":1,"a":2})", false, true}, ReadCase{R"({"a":1,"a":2})", true, false},
                      // The same name in different objects is no duplicate.
                      ReadCase{R"({"a":{"a":1},"b":[{"a":1},{"a":2}]})", true, true},
                      ReadCase{R"({"a":[{"b":1,"b":1}]})", true, false},
                      ReadCase{R"({"a":{"x":1},"c":{"x":2},"a":3})", true, false}));

TEST(JsonReading, DuplicateErrorNamesTheMember) {
    const auto read = read_json(R"({"relay_url":"a","relay_url":"b"})", true);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, "json: duplicate field `relay_url`");
}

TEST(JsonReading, SyntaxErrorHasNoLibraryTag) {
    const auto read = read_json("nope");
    ASSERT_FALSE(read);
    // json_error_reason drops the "json: " prefix, so the library's own wording comes first.
    EXPECT_EQ(json_error_reason(read.error()).rfind("parse error", 0), 0u) << read.error().message;
}

// Nesting as deep as `levels`, arrays and objects in turn, inside an object.
std::string nested(int levels) {
    // For 3 levels, open becomes `[{"a":[` and close, built by prepending, becomes `]}]`, giving
    // `[{"a":[1]}]`.
    std::string open, close;
    for (int i = 0; i < levels; ++i) {
        open += i % 2 == 0 ? "[" : "{\"a\":";
        close.insert(0, i % 2 == 0 ? "]" : "}");
    }
    return open + "1" + close;
}

TEST(JsonReading, EveryReaderRefusesNestingPastTheLimit) {
    const std::string refusal = "nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
    std::vector<RepeatedMember> repeats;
    // Exactly kMaxJsonDepth levels pass, one more is refused, and so is a very deep text.
    for (const auto& [levels, refused] : {std::pair{kMaxJsonDepth, false}, std::pair{kMaxJsonDepth + 1, true},
                                          std::pair{100000, true}}) {
        SCOPED_TRACE(levels);
        const auto text = nested(levels);
        // An ASSERT here returns from the lambda only, so a failure for one reader still lets the
        // other readers run.
        const auto expect = [&](const auto& read) {
            if (refused) {
                ASSERT_FALSE(read.ok());
                EXPECT_EQ(json_error_reason(read.error()), refusal);
            } else {
                EXPECT_TRUE(read.ok());
            }
        };
        expect(read_json(text));
        expect(read_json(text, /*refuse_duplicates=*/true));
        expect(read_json_noting_repeats(text, repeats));
        expect(read_ordered_json(text));
    }
}

TEST(JsonNumbers, U64AcceptsOnlyNonNegativeIntegers) {
    EXPECT_EQ(json_as_u64(Json::parse("0")), 0u);
    EXPECT_EQ(json_as_u64(Json::parse("18446744073709551615")), 18446744073709551615u);
    EXPECT_EQ(json_as_u64(Json(7)), 7u);  // built in code as a signed integer
    // "1.0" and "1e3" parse as floating point, and 18446744073709551616, one past the 64-bit
    // range, is read by the library as a float, so each is refused.
    for (const char* text : {"-1", "1.5", "1.0", "1e3", "\"7\"", "null", "true", "18446744073709551616"}) {
        EXPECT_FALSE(json_as_u64(Json::parse(text))) << text;
    }
}

}  // namespace
}  // namespace quib
