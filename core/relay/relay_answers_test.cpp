/*
 * Table-driven tests of the four answer readers. Each case pairs an answer body with one outcome
 * string: "ok: " and the compact dump of the value, or the error kind's name and its message.
 * Comparing that single string checks value, kind and message together. The cases fix which
 * malformed answers each reader tolerates: send needs a usable seq, recv is strict, presence falls
 * back to zero, and list passes its items through whatever their type.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "core/relay/clip_commands.hpp"
#include "core/relay/mailbox_commands.hpp"

namespace quib::relay {
namespace {

// "ok: <json>" or "<kind>: <message>" for a compact comparison.
std::string outcome(const Result<OrderedJson>& result) {
    // dump() with no indent gives the compact form, e.g. {"frames":[],"cursor":0}, which is what
    // the expected strings are written in.
    if (result) return "ok: " + result.value().dump();
    // Both the kind name and the message carry a prefix, so a relay error reads "relay: relay:
    // ..." and a shape error "other: json: ...".
    return std::string(kind_name(result.error().kind)) + ": " + result.error().message;
}

struct AnswerCase {
    std::string answer;
    std::string expected;
    // Printing the answer body lets gtest name a failing parameterised case by its input.
    friend std::ostream& operator<<(std::ostream& os, const AnswerCase& c) { return os << c.answer; }
};

class SendAnswer : public ::testing::TestWithParam<AnswerCase> {};
TEST_P(SendAnswer, NeedsAUsableSeq) { EXPECT_EQ(outcome(read_send_answer(GetParam().answer)), GetParam().expected); }
// The largest 64-bit unsigned value is accepted and -1 is not, so the bounds sit exactly on the
// u64 range. An empty body fails in the parser before any member is looked at.
INSTANTIATE_TEST_SUITE_P(
    Cases, SendAnswer,
    ::testing::Values(AnswerCase{R"({"seq": 7, "x": 1})", "ok: 7"}, AnswerCase{R"({"seq":0})", "ok: 0"},
                      AnswerCase{R"({"seq":18446744073709551615})", "ok: 18446744073709551615"},
                      AnswerCase{R"({"seq":-1})", "relay: relay: no seq in response"},
                      AnswerCase{R"({"seq":1.5})", "relay: relay: no seq in response"},
                      AnswerCase{R"({"seq":"7"})", "relay: relay: no seq in response"},
                      AnswerCase{R"({})", "relay: relay: no seq in response"},
                      AnswerCase{R"([7])", "relay: relay: no seq in response"},
                      AnswerCase{"", "other: json: parse error at line 1, column 1: syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal"}));

class RecvAnswer : public ::testing::TestWithParam<AnswerCase> {};
TEST_P(RecvAnswer, IsReadStrictly) { EXPECT_EQ(outcome(read_recv_answer(GetParam().answer)), GetParam().expected); }
// The duplicate-cursor case fails only because read_recv_answer parses with duplicates refused.
// The reordered case shows that member order in the input does not matter.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecvAnswer,
    ::testing::Values(
        AnswerCase{R"({"frames":[],"cursor":0})", R"(ok: {"frames":[],"cursor":0})"},
        // Frames keep the relay's order; other members are ignored at both levels.
        AnswerCase{R"({"x":1,"cursor":9,"frames":[{"frame":"b","seq":9,"y":2},{"seq":3,"frame":"a"}]})",
                   R"(ok: {"frames":[{"seq":9,"frame":"b"},{"seq":3,"frame":"a"}],"cursor":9})"},
        AnswerCase{R"({"frames":[]})", "other: json: missing field `cursor`"},
        AnswerCase{R"({"cursor":1})", "other: json: missing field `frames`"},
        AnswerCase{R"({"frames":[],"cursor":-1})", "other: json: invalid type: integer `-1`, expected u64 at `cursor`"},
        AnswerCase{R"({"frames":{},"cursor":1})", "other: json: invalid type: map, expected a sequence at `frames`"},
        AnswerCase{R"({"frames":[{"seq":1}],"cursor":1})", "other: json: missing field `frame`"},
        AnswerCase{R"({"frames":[{"seq":"1","frame":"a"}],"cursor":1})", "other: json: invalid type: string \"1\", expected u64 at `seq`"},
        AnswerCase{R"({"frames":[{"seq":1,"frame":null}],"cursor":1})", "other: json: invalid type: null, expected a string at `frame`"},
        AnswerCase{R"({"frames":[],"cursor":1,"cursor":2})", "other: json: duplicate field `cursor`"},
        AnswerCase{"[]", "other: json: invalid type: sequence, expected struct RecvResponse"}));

class PresenceAnswer : public ::testing::TestWithParam<AnswerCase> {};
TEST_P(PresenceAnswer, FallsBackToZero) { EXPECT_EQ(outcome(read_presence_answer(GetParam().answer)), GetParam().expected); }
// A negative, fractional or string count, a missing count and a null body all come back as ok 0,
// never as an error.
INSTANTIATE_TEST_SUITE_P(Cases, PresenceAnswer,
                         ::testing::Values(AnswerCase{R"({"onCount": 3})", "ok: 3"}, AnswerCase{R"({})", "ok: 0"},
                                           AnswerCase{R"({"onCount":-1})", "ok: 0"}, AnswerCase{R"({"onCount":"3"})", "ok: 0"},
                                           AnswerCase{R"({"onCount":2.5})", "ok: 0"}, AnswerCase{"null", "ok: 0"}));

// Text that is not JSON still fails even in presence. Only the "json: " prefix is checked, not the
// parser's full message.
TEST(PresenceAnswer, NonJsonIsAnError) {
    const auto result = read_presence_answer("<html>");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message.rfind("json: ", 0), 0u);
}

class ListAnswer : public ::testing::TestWithParam<AnswerCase> {};
TEST_P(ListAnswer, PassesItemsThroughUnchanged) { EXPECT_EQ(outcome(read_list_answer(GetParam().answer)), GetParam().expected); }
// A missing items member or a non-object answer gives an empty array, but an items member that is
// present is returned as it stands, even null or a string. The nested case shows that member order
// is kept at every depth.
INSTANTIATE_TEST_SUITE_P(
    Cases, ListAnswer,
    ::testing::Values(AnswerCase{R"({})", "ok: []"}, AnswerCase{R"({"items":null})", "ok: null"},
                      AnswerCase{R"({"items":[{"z":1,"kind":"text","a":[2,{"y":1,"b":0}]}],"more":true})",
                                 R"(ok: [{"z":1,"kind":"text","a":[2,{"y":1,"b":0}]}])"},
                      AnswerCase{R"({"items":"odd"})", R"(ok: "odd")"}, AnswerCase{R"([1])", "ok: []"}));

}  // namespace
}  // namespace quib::relay
