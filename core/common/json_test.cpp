#include "core/common/json.hpp"

#include <gtest/gtest.h>

#include <ostream>

namespace quib {
namespace {

std::string sorted(const Json& value) { return std::get<std::string>(write_json_sorted(value)); }

TEST(JsonWriting, SortedWriterOrdersMembersByBytesAtEveryLevel) {
    // Upper case sorts before lower case, and a prefix before its extensions.
    const auto value = Json::parse(R"({"b":1,"a":{"z":true,"Z":null},"B":[{"y":"é","x":2}],"aa":"x"})");
    EXPECT_EQ(sorted(value), R"({"B":[{"x":2,"y":"é"}],"a":{"Z":null,"z":true},"aa":"x","b":1})");
}

TEST(JsonWriting, FixedOrderWriterKeepsInsertionOrderAndIsCompact) {
    OrderedJson record;
    record["zeta"] = "a \"quoted\"\nline";
    record["alpha"] = 30;
    EXPECT_EQ(std::get<std::string>(write_json_fixed_order(record)), R"({"zeta":"a \"quoted\"\nline","alpha":30})");
}

TEST(JsonWriting, InvalidUtf8IsAWriterError) {
    const auto written = write_json_sorted(Json(std::string("\xff")));
    ASSERT_TRUE(std::holds_alternative<JsonError>(written));
    EXPECT_EQ(std::get<JsonError>(written).reason.find("[json.exception"), std::string::npos);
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
    EXPECT_EQ(std::holds_alternative<Json>(read_json(c.text, c.refuse_duplicates)), c.ok) << c.text;
}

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
    ASSERT_TRUE(std::holds_alternative<JsonError>(read));
    EXPECT_EQ(std::get<JsonError>(read).reason, "duplicate field `relay_url`");
}

TEST(JsonReading, SyntaxErrorHasNoLibraryTag) {
    const auto read = read_json("nope");
    ASSERT_TRUE(std::holds_alternative<JsonError>(read));
    EXPECT_EQ(std::get<JsonError>(read).reason.rfind("parse error", 0), 0u) << std::get<JsonError>(read).reason;
}

TEST(JsonNumbers, U64AcceptsOnlyNonNegativeIntegers) {
    EXPECT_EQ(json_as_u64(Json::parse("0")), 0u);
    EXPECT_EQ(json_as_u64(Json::parse("18446744073709551615")), 18446744073709551615u);
    EXPECT_EQ(json_as_u64(Json(7)), 7u);  // built in code as a signed integer
    for (const char* text : {"-1", "1.5", "1.0", "1e3", "\"7\"", "null", "true", "18446744073709551616"}) {
        EXPECT_FALSE(json_as_u64(Json::parse(text))) << text;
    }
}

}  // namespace
}  // namespace quib
