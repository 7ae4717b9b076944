/*
 * Tests the command table and the dispatcher on the core on fakes: refusals and results in the
 * bridge's shapes, stored texts kept verbatim, keyring failures, long polls that don't block main
 * commands, duplicate members refused through handle_page_call, and wiring mistakes that kill the
 * process. Most tests use the fixture's `call`, which dispatches and returns the reply, if one
 * came. Async commands only progress when a test calls `tasks.run_all()`, and held relay requests
 * only when it calls `http.release`. Together these two let tests check the order in which replies
 * arrive.
 */
#include "core/shell/dispatcher.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

#include "core/shell/command_table.hpp"
#include "core/shell/core_services.hpp"
#include "core/shell/page_bridge.hpp"
#include "core/shell/testing/core_on_fakes.hpp"

namespace quib::shell {
namespace {

using Fixture = CoreOnFakes;

TEST(CommandTable, HoldsEveryCommandOnce) {
    const auto table = command_table();
    // The table holds 30 commands.
    EXPECT_EQ(table.size(), 30u);
    // If two entries shared a name, find_command would return the earlier one for the later entry,
    // and this comparison would fail.
    for (const auto& command : table) EXPECT_EQ(find_command(command.name), &command) << command.name;
    // "reset" is not a command; the one that exists is reset_all.
    EXPECT_EQ(find_command("reset"), nullptr);
}

// `answer` is the expected Reply's JSON text; operator<< names each case in test output.
struct DispatchCase {
    std::string name;
    std::string args;
    bool ok;
    std::string answer;
    friend std::ostream& operator<<(std::ostream& os, const DispatchCase& c) { return os << c.name << " " << c.args; }
};

class Dispatch : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(Dispatch, AnswersAsTheBridgeDoes) {
    Fixture f;
    const auto& c = GetParam();
    const auto reply = f.call(c.name, c.args);
    // Fails when the command never replied.
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(*reply, (Reply{c.ok, c.answer}));
}

// Refusals from the bridge itself, each a JSON string rather than a CoreError object. An argument
// object given as an array is reported as a missing key, -1 is out of range for u64 rather than
// the wrong type, and the strings "7" and "true" are not coerced.
INSTANTIATE_TEST_SUITE_P(
    Refusals, Dispatch,
    ::testing::Values(
        DispatchCase{"reset", "{}", false, R"("Command reset not found")"},
        DispatchCase{"", "{}", false, R"("Command  not found")"},
        DispatchCase{"roster_save", "{}", false, R"("command roster_save missing required key json")"},
        DispatchCase{"roster_save", "[]", false, R"("command roster_save missing required key json")"},
        DispatchCase{"relay_send", R"({"frame":"f"})", false, R"("command relay_send missing required key mailboxId")"},
        DispatchCase{"relay_recv", R"({"mailboxId":"m","after":-1})", false,
                     R"("invalid args `after` for command `relay_recv`: invalid value: integer `-1`, expected u64")"},
        DispatchCase{"relay_recv", R"({"mailboxId":"m","after":1.5})", false,
                     R"("invalid args `after` for command `relay_recv`: invalid type: floating point `1.5`, expected u64")"},
        DispatchCase{"relay_recv", R"({"mailboxId":"m","after":"7"})", false,
                     R"("invalid args `after` for command `relay_recv`: invalid type: string \"7\", expected u64")"},
        DispatchCase{"relay_recv", R"({"mailboxId":null,"after":0})", false,
                     R"("invalid args `mailboxId` for command `relay_recv`: invalid type: null, expected a string")"},
        DispatchCase{"clip_presence", R"({"groupId":"g","on":"true"})", false,
                     R"("invalid args `on` for command `clip_presence`: invalid type: string \"true\", expected a boolean")"},
        DispatchCase{"settings_save", R"({"next":{"clipboard_clear_secs":"30"}})", false,
                     R"("invalid args `next` for command `settings_save`: invalid type: string \"30\", expected u64 at `clipboard_clear_secs`")"},
        DispatchCase{"settings_save", R"({"next":"dark"})", false,
                     R"("invalid args `next` for command `settings_save`: invalid type: string \"dark\", expected struct Settings")"}));

// Handler results: a value, or a CoreError object whose message carries its kind's tag (e.g.
// "crypto: "); roster_save's parse error stays kind other.
INSTANTIATE_TEST_SUITE_P(
    Results, Dispatch,
    ::testing::Values(
        // Members a command does not take are ignored.
        DispatchCase{"roster_load", R"({"x":1})", true, R"("[]")"},
        DispatchCase{"clip_group_load", "{}", true, "null"},
        DispatchCase{"settings_load", "{}", true,
                     R"({"relay_url":"https://relay.quibsecurity.com:3100","hotkey":"Ctrl+Alt+F","clipboard_clear_secs":30,"theme":"system","start_on_login":true,"clipboard_sync":false,"read_browser_addresses":false})"},
        DispatchCase{"roster_save", R"({"json":"nope"})", false,
                     R"({"kind":"other","message":"json: parse error at line 1, column 2: syntax error while parsing value - invalid literal; last read: 'no'"})"},
        DispatchCase{"device_sign", R"({"payloadB64":"%%%"})", false,
                     R"({"kind":"crypto","message":"crypto: bad payload: Invalid symbol 37, offset 0."})"},
        DispatchCase{"set_tray_status", R"({"text":""})", true, "null"},
        // Commands not built yet still check their arguments first.
        DispatchCase{"update_check", "{}", false, R"({"kind":"other","message":"not available yet"})"},
        // Without an updater nothing is known of updates.
        DispatchCase{"update_status", "{}", true, R"({"state":"idle"})"}));

TEST(Dispatch, StoredTextsComeBackAsOneJsonString) {
    Fixture f;
    // Stored texts come back as one JSON string, with their spacing and member order kept byte for
    // byte.
    EXPECT_EQ(f.call("roster_save", R"({"json":"[ ]"})"), (Reply{true, "null"}));
    EXPECT_EQ(f.call("roster_load", "{}"), (Reply{true, R"("[ ]")"}));
    // The "é" stays raw UTF-8 in the answer, because the dispatcher writes JSON without escaping
    // non-ASCII.
    EXPECT_EQ(f.call("clip_group_save", R"({"json":"{\"b\": 1,\"a\":\"é\"}"})"), (Reply{true, "null"}));
    EXPECT_EQ(f.call("clip_group_load", "{}"), (Reply{true, R"("{\"b\": 1,\"a\":\"é\"}")"}));
}

TEST(Dispatch, KeyringFailureIsAnErrorObject) {
    Fixture f;
    // Makes the fake secret store fail reading "roster"; the message gains the "keyring: " tag.
    f.secrets.fail("read", "roster", CoreError::keyring("Couldn't access platform secure storage: locked"));
    EXPECT_EQ(f.call("roster_load", "{}"),
              (Reply{false, R"({"kind":"keyring","message":"keyring: Couldn't access platform secure storage: locked"})"}));
}

TEST(Dispatch, LongPollsInFlightDoNotHoldUpMainCommands) {
    Fixture f;
    std::vector<std::string> answers;
    auto record = [&answers](Reply r) { answers.push_back(r.json); };
    f.core.dispatcher().dispatch("relay_recv", Json::parse(R"({"mailboxId":"a","after":0})"), record);
    f.core.dispatcher().dispatch("relay_recv", Json::parse(R"({"mailboxId":"b","after":3})"), record);
    // The two poll jobs run now and each sends a request that the fake HTTP holds unanswered.
    f.tasks.run_all();  // both polls are now waiting on the relay
    EXPECT_EQ(f.http.held(), 2u);

    // Main commands answer inline while both polls are held; show_popup fails because the fixture
    // has no window.
    f.core.dispatcher().dispatch("show_popup", Json::object(), record);
    f.core.dispatcher().dispatch("roster_load", Json::object(), record);
    EXPECT_EQ(answers, (std::vector<std::string>{R"({"kind":"other","message":"main window missing"})", R"("[]")"}));

    // The polls answer in any order, each through the main thread.
    f.http.release(200, R"({"frames":[],"cursor":0})");
    f.http.release(200, R"({"frames":[{"seq":4,"frame":"x"}],"cursor":4})");
    EXPECT_EQ(answers.size(), 2u);
    f.tasks.run_all();
    // Both poll replies arrive after the two main answers, in the order their requests were
    // released.
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(answers[2], R"({"frames":[],"cursor":0})");
    EXPECT_EQ(answers[3], R"({"frames":[{"seq":4,"frame":"x"}],"cursor":4})");
}

TEST(PageCall, AnArgumentGivenTwiceOrHoldingAMemberTwiceIsRefused) {
    struct Case {
        std::string call;
        std::string answer;
    };
    // Duplicates inside the arguments are refused by the command's own argument reading, even
    // nested inside an array. A repeated top-level cmd or args makes the whole call malformed.
    const std::vector<Case> cases{
        {R"({"cmd":"relay_send","args":{"mailboxId":"a","frame":"f","mailboxId":"b"}})",
         R"({"ok":false,"error":"invalid args `mailboxId` for command `relay_send`: duplicate field `mailboxId`"})"},
        {R"({"cmd":"settings_save","args":{"next":{"theme":"dark","theme":"light"}}})",
         R"({"ok":false,"error":"invalid args `next` for command `settings_save`: duplicate field `theme`"})"},
        {R"({"cmd":"clip_put","args":{"item":{"parts":[{"k":1,"k":2}]}}})",
         R"({"ok":false,"error":"invalid args `item` for command `clip_put`: duplicate field `k`"})"},
        // Members the command does not take are ignored, repeated or not.
        {R"({"cmd":"roster_load","args":{"x":1,"x":{"y":1,"y":2}}})", R"({"ok":true,"value":"[]"})"},
        {R"({"cmd":"roster_load","cmd":"reset_all","args":{}})", R"({"ok":false,"error":"malformed command call"})"},
        {R"({"cmd":"roster_save","args":{"json":"[]"},"args":{"json":"[1]"}})",
         R"({"ok":false,"error":"malformed command call"})"},
    };
    for (const auto& c : cases) {
        Fixture f;
        std::optional<std::string> answer;
        handle_page_call(f.core.dispatcher(), c.call, [&answer](std::string text) { answer = std::move(text); });
        // Lets any async command finish, so each case has its final answer.
        f.tasks.run_all();
        EXPECT_EQ(answer, c.answer) << c.call;
        // Refused before the command runs: nothing stored, nothing sent.
        EXPECT_EQ(f.http.held(), 0u) << c.call;
        // Only refusals are checked against the secret store, because roster_load, which is
        // accepted, reads it.
        if (c.answer.starts_with(R"({"ok":false)")) {
            EXPECT_TRUE(f.secrets.calls().empty()) << c.call;
        }
    }
}

TEST(Dispatch, RefusedArgumentsNeverReachTheCommand) {
    Fixture f;
    // relay_recv is an async command, so if it got past its arguments, a worker job would be
    // queued.
    f.call("relay_recv", R"({"mailboxId":"m","after":-1})");
    f.call("settings_save", R"({"next":{"hotkey":1}})");
    EXPECT_EQ(f.tasks.pending_async(), 0u);
    EXPECT_TRUE(f.secrets.calls().empty());
}

// Wiring mistakes stop the program at once, naming the mistake, instead of
// answering wrongly later.
TEST(DispatcherDeathTest, WiringMistakesStopTheProgram) {
    // The threadsafe style runs each death statement in a freshly started child process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto answer = [](const CommandArgs&) -> Result<OrderedJson> { return OrderedJson(nullptr); };
    // The fixture has already bound roster_load, so binding it again must die with the
    // double-binding message.
    EXPECT_DEATH(
        {
            Fixture f;
            f.core.dispatcher().bind("roster_load", answer);
        },
        "the command `roster_load` was bound twice");
    EXPECT_DEATH(
        {
            Fixture f;
            f.core.dispatcher().bind("roster_lod", answer);
        },
        "bound `roster_lod`, which no command is called");
    // A bare dispatcher with one command bound dies listing the rest in table order, starting with
    // device_public_key.
    EXPECT_DEATH(
        {
            fake::FakeTasks tasks;
            Dispatcher bare{tasks};
            bare.bind("roster_load", answer);
            bare.require_every_command_bound();
        },
        "commands without a handler: device_public_key, device_sign,");
}

TEST(CommandArgsDeathTest, ReadingAnArgumentTheCommandDoesNotTakeStopsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CommandArgs args;
    args.set("json", std::string("[]"));
    EXPECT_EQ(args.text("json"), "[]");
    // Reading a name that was never set, or reading a set name as another type, ends the process
    // instead of returning a default.
    EXPECT_DEATH((void)args.text("jsn"), "read the argument `jsn`, which its command does not take");
    EXPECT_DEATH((void)args.boolean("json"), "read the argument `json` as another type");
}

}  // namespace
}  // namespace quib::shell
