/*
 * Exercises body parsing and each handler against an in-memory store driven by a fake clock, and
 * against a store that is never reachable. Local wrappers named after the handlers capture the
 * reply through a callback and return it. This works because both stores answer before the call
 * returns. The tests then compare the status, the body text and whether the body is JSON.
 */
#include "relay/api.hpp"

#include <gtest/gtest.h>

#include "relay/fake_clock.hpp"
#include "relay/memory_store.hpp"

namespace quib::relay_service {
namespace {

using testing::FakeClock;

// std::get throws if the text was refused, so this helper serves only bodies the test knows are
// objects.
Json body_of(const std::string& text) { return std::get<Json>(parse_body(text)); }

// The embedded store answers before the call returns.
Reply answered(const std::function<void(ReplyTo)>& start) {
    // Status 0 marks a reply that was never given, so a handler that did not answer shows up as a
    // mismatch.
    Reply got{0, "", false};
    start([&](Reply reply) { got = std::move(reply); });
    return got;
}
// Qualified, so the call reaches the real handler and not this wrapper of the same name.
Reply handle_send(RelayStore& store, const Json& body) {
    return answered([&](ReplyTo r) { quib::relay_service::handle_send(store, body, std::move(r)); });
}
Reply handle_close(RelayStore& store, const Json& body) {
    return answered([&](ReplyTo r) { quib::relay_service::handle_close(store, body, std::move(r)); });
}
Reply handle_presence(RelayStore& store, const Json& body, const std::string& device) {
    return answered([&](ReplyTo r) { quib::relay_service::handle_presence(store, body, device, std::move(r)); });
}
// The real handler takes the body by value, so the test's body is copied into it.
Reply handle_put(RelayStore& store, const Json& body, const std::string& device) {
    return answered([&](ReplyTo r) { quib::relay_service::handle_put(store, body, device, std::move(r)); });
}
Reply handle_list(RelayStore& store, const Json& body) {
    return answered([&](ReplyTo r) { quib::relay_service::handle_list(store, body, std::move(r)); });
}

TEST(ParseBody, TakesOnlyAnUnambiguousJsonObjectOfModestDepth) {
    // Sixty levels stay well within the depth limit, and a hundred thousand go far past it. Both
    // are balanced, so only depth decides the result.
    const std::string deep_ok = std::string(60, '[') + std::string(60, ']');
    const std::string too_deep = std::string(100'000, '[') + std::string(100'000, ']');
    struct Case {
        std::string text;
        bool accepted;
    };
    // A name repeated inside a nested object is refused, as it is at the top level. Equal names in
    // separate objects of an array are not a repeat.
    const Case cases[] = {
        {R"({"mailboxId":"m","after":0})", true},
        {R"({"groupId":"g","deep":)" + deep_ok + "}", true},
        {R"({"groupId":"g","deep":)" + too_deep + "}", false},
        {"[]", false},
        {R"("text")", false},
        {"", false},
        {R"({"a":1} trailing)", false},
        {"{\"a\":\"\xff\"}", false},  // not UTF-8
        // A member named twice, at the top or deeper: readers differ on which one counts.
        {R"({"mailboxId":"a","mailboxId":"b","frame":"x"})", false},
        {R"({"groupId":"g","meta":{"k":1,"k":2}})", false},
        {R"({"groupId":"g","items":[{"k":1},{"k":2}]})", true},
    };
    for (const auto& c : cases) {
        // Only 40 characters are traced, because the deep case runs to over 200,000.
        SCOPED_TRACE(c.text.substr(0, 40));
        const auto parsed = parse_body(c.text);
        EXPECT_EQ(std::holds_alternative<Json>(parsed), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(std::get<Reply>(parsed).status, 400);
            EXPECT_EQ(std::get<Reply>(parsed).body, "bad json");
        }
    }
}

TEST(ParseRecv, NeedsAMailboxAndAnUnsignedAfter) {
    struct Case {
        const char* body;
        const char* refusal;  // nullptr: accepted
    };
    // An empty or non-string mailboxId counts as missing, the same as an absent one.
    const Case cases[] = {
        {R"({"after":18446744073709551615,"mailboxId":"m"})", nullptr},
        {R"({"after":0})", "missing mailboxId"},
        {R"({"after":0,"mailboxId":""})", "missing mailboxId"},
        {R"({"after":0,"mailboxId":7})", "missing mailboxId"},
        {R"({"mailboxId":"m"})", "missing after"},
        {R"({"after":-1,"mailboxId":"m"})", "bad after"},
        {R"({"after":1.5,"mailboxId":"m"})", "bad after"},
        {R"({"after":"3","mailboxId":"m"})", "bad after"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const auto parsed = parse_recv(body_of(c.body));
        if (c.refusal == nullptr) {
            ASSERT_TRUE(std::holds_alternative<RecvAsk>(parsed));
            // Only one case is accepted, so the expected value is fixed at the largest uint64_t.
            EXPECT_EQ(std::get<RecvAsk>(parsed).after, 18446744073709551615u);
        } else {
            ASSERT_TRUE(std::holds_alternative<Reply>(parsed));
            EXPECT_EQ(std::get<Reply>(parsed).status, 400);
            EXPECT_EQ(std::get<Reply>(parsed).body, c.refusal);
        }
    }
}

TEST(Handlers, RefuseBodiesWithoutTheirFields) {
    FakeClock clock;
    MemoryStore store(clock, {});
    struct Case {
        const char* name;
        std::function<Reply(const Json&)> call;
        const char* body;
        const char* refusal;
    };
    // One store serves every case, and no case reaches it, because each body fails its handler's
    // own checks first.
    const Case cases[] = {
        {"send", [&](const Json& b) { return handle_send(store, b); }, R"({"frame":"f"})", "missing mailboxId"},
        {"send", [&](const Json& b) { return handle_send(store, b); }, R"({"mailboxId":"m"})", "missing frame"},
        {"send", [&](const Json& b) { return handle_send(store, b); }, R"({"frame":{},"mailboxId":"m"})", "missing frame"},
        {"close", [&](const Json& b) { return handle_close(store, b); }, R"({})", "missing mailboxId"},
        {"presence", [&](const Json& b) { return handle_presence(store, b, "A"); }, R"({"on":true})", "missing groupId"},
        {"presence", [&](const Json& b) { return handle_presence(store, b, "A"); }, R"({"groupId":"g","on":1})", "missing on"},
        {"put", [&](const Json& b) { return handle_put(store, b, "A"); }, R"({"itemId":"i"})", "missing groupId"},
        {"put", [&](const Json& b) { return handle_put(store, b, "A"); }, R"({"groupId":["g"]})", "missing groupId"},
        {"put", [&](const Json& b) { return handle_put(store, b, "A"); }, R"({"groupId":""})", "missing groupId"},
        {"list", [&](const Json& b) { return handle_list(store, b); }, R"({"groupId":null})", "missing groupId"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.body);
        const auto reply = c.call(body_of(c.body));
        EXPECT_EQ(reply.status, 400);
        // Field refusals are plain text, not JSON.
        EXPECT_FALSE(reply.json);
        EXPECT_EQ(reply.body, c.refusal);
    }
}

TEST(Handlers, AnswerInTheShapesCallersRead) {
    FakeClock clock(0);  // sequence numbers then count from 1
    MemoryStore store(clock, {});
    // The escaped quote in the frame survives the store and is escaped again in the reply.
    EXPECT_EQ(handle_send(store, body_of(R"({"frame":"f\"1","mailboxId":"m"})")).body, R"({"seq":1})");
    // After 0 gives the first frame with seq 1 and a cursor of 1. After 5 gives no frames, and the
    // cursor answers the 5 that was asked.
    EXPECT_EQ(recv_reply(store.recv("m", 0)).body, R"({"cursor":1,"frames":[{"frame":"f\"1","seq":1}]})");
    EXPECT_EQ(recv_reply(store.recv("m", 5)).body, R"({"cursor":5,"frames":[]})");
    // The first device to turn presence on in a group gives a count of 1.
    EXPECT_EQ(handle_presence(store, body_of(R"({"groupId":"g","on":true})"), "A").body, R"({"onCount":1})");
    EXPECT_EQ(handle_put(store, body_of(R"({"groupId":"g","kind":"text"})"), "A").status, 200);
    // The listed item is the put body with createdAt, expiresAt and origin added by the store.
    // With the clock at 0, createdAt is 0 and expiresAt is 60000.
    EXPECT_EQ(handle_list(store, body_of(R"({"groupId":"g"})")).body,
              R"({"items":[{"createdAt":0,"expiresAt":60000,"groupId":"g","kind":"text","origin":"A"}]})");
    // An unknown group lists as empty, not as an error.
    EXPECT_EQ(handle_list(store, body_of(R"({"groupId":"none"})")).body, R"({"items":[]})");
    // Closing the mailbox used above succeeds.
    EXPECT_EQ(handle_close(store, body_of(R"({"mailboxId":"m"})")).status, 200);
}

TEST(Handlers, StoreRefusalsBecome429WithTheirOwnText) {
    FakeClock clock;
    StoreLimits limits;
    // With room for one frame, the second send into the same mailbox is refused.
    limits.max_frames_per_mailbox = 1;
    MemoryStore store(clock, limits);
    handle_send(store, body_of(R"({"frame":"1","mailboxId":"m"})"));
    const auto reply = handle_send(store, body_of(R"({"frame":"2","mailboxId":"m"})"));
    // A refusal answers 429 with its own text, not 503.
    EXPECT_EQ(reply.status, 429);
    EXPECT_EQ(reply.body, "mailbox full");
}

// A store that cannot be reached answers every call so.
class UnreachableStore final : public RelayStore {
public:
    void set_listener(MailboxListener) override {}
    // Each operation below answers Unavailable at once, so the synchronous wrappers still get a
    // reply.
    bool reachable() const override { return false; }
    void send(const std::string&, std::string, Done<SendResult> done) override { done(Unavailable{}); }
    void recv(const std::string&, std::uint64_t, Done<RecvResult> done) override { done(Unavailable{}); }
    void close(const std::string&, Done<Closed> done) override { done(Unavailable{}); }
    void presence(const std::string&, const std::string&, bool, Done<PresenceResult> done) override {
        done(Unavailable{});
    }
    void put(const std::string&, Json, const std::string&, Done<Refusal> done) override { done(Unavailable{}); }
    void list(const std::string&, Done<std::vector<std::string>> done) override { done(Unavailable{}); }
    void admit(const std::string&, std::uint32_t, Done<bool> done) override { done(Unavailable{}); }
    // set_listener and sweep do nothing; these tests never rely on them.
    void sweep() override {}
};

TEST(Handlers, AnUnreachableStoreBecomes503WithAShortText) {
    UnreachableStore store;
    // Every handler that reaches the store answers the same plain-text 503, whichever operation
    // was asked.
    const std::pair<const char*, Reply> replies[] = {
        {"send", handle_send(store, body_of(R"({"frame":"f","mailboxId":"m"})"))},
        {"close", handle_close(store, body_of(R"({"mailboxId":"m"})"))},
        {"presence", handle_presence(store, body_of(R"({"groupId":"g","on":true})"), "A")},
        {"put", handle_put(store, body_of(R"({"groupId":"g","kind":"text"})"), "A")},
        {"list", handle_list(store, body_of(R"({"groupId":"g"})"))},
    };
    for (const auto& [name, reply] : replies) {
        SCOPED_TRACE(name);
        EXPECT_EQ(reply.status, 503);
        EXPECT_FALSE(reply.json);
        EXPECT_EQ(reply.body, "store unavailable");
    }
}

}  // namespace
}  // namespace quib::relay_service
