/*
 * Drives RelayServer end to end: RunningRelay serves a loopback config against a fake clock, and
 * SigningClient sends requests signed with the relay's current time or, through raw, unsigned. The
 * tests cover the mailbox and clipboard paths, refusals answered with short plain-text bodies,
 * timestamp and rate checks, and long-poll recvs. A held recv is started on its own thread by
 * recv_in_flight. The test thread then waits until the relay reports that many held receivers
 * before it sends, closes or stops, so a wake-up and not the wait is what answers it.
 */
#include "relay/http_server.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "core/common/json.hpp"
#include "relay/fake_clock.hpp"
#include "relay/memory_store.hpp"
#include "relay/running_relay.hpp"
#include "relay/self_signed_cert.hpp"
#include "relay/test_client.hpp"

namespace quib::relay_service {
namespace {

using ::testing::HasSubstr;
using testing::Answer;
using testing::FakeClock;
using testing::RunningRelay;
using testing::SelfSignedCert;
using testing::SigningClient;

// recv_wait_ms is 0 unless a test asks for a wait, so a recv with nothing new does not stall the
// test; a rate of 1000 per second keeps the default of 20 from refusing the bursts these tests
// send from one device.
ServerConfig loopback(std::int64_t recv_wait_ms = 0) {
    ServerConfig config;
    config.host = "127.0.0.1";
    config.port = 0;
    config.recv_wait_ms = recv_wait_ms;
    config.rate_per_second = 1000;
    return config;
}

Json json_of(const Answer& answer) { return Json::parse(answer.body); }

TEST(HttpServer, ServesMailboxesAndClipboardToSignedClients) {
    RunningRelay relay(loopback());
    SigningClient a(relay.url()), b(relay.url());

    auto sent = relay.post(a, "/relay/send", {{"mailboxId", "m"}, {"frame", "from a"}});
    ASSERT_EQ(sent.status, 200) << sent.body << sent.error;
    const auto seq_a = json_of(sent)["seq"].get<std::uint64_t>();
    // Kept as Json so it can be dumped straight into the expected text below.
    const auto seq_b = json_of(relay.post(b, "/relay/send", {{"mailboxId", "m"}, {"frame", "from b"}}))["seq"];

    // The sender's own frame comes back too.
    const auto got = json_of(relay.post(a, "/relay/recv", {{"mailboxId", "m"}, {"after", 0}}));
    // Frames come in seq order, and the cursor is the last seq handed out, seq_b here.
    EXPECT_EQ(got, Json::parse(R"({"frames":[{"seq":)" + std::to_string(seq_a) + R"(,"frame":"from a"},{"seq":)" +
                               seq_b.dump() + R"(,"frame":"from b"}],"cursor":)" + seq_b.dump() + "}"));

    // A close drops the mailbox's frames, so a recv from 0 after it gets an empty array.
    EXPECT_EQ(relay.post(a, "/relay/close", {{"mailboxId", "m"}}).status, 200);
    EXPECT_EQ(json_of(relay.post(a, "/relay/recv", {{"mailboxId", "m"}, {"after", 0}}))["frames"], Json::array());

    // onCount counts the group's devices with presence on; each client is a device of its own, so
    // the second one raises it to 2.
    EXPECT_EQ(json_of(relay.post(a, "/clip/presence", {{"groupId", "g"}, {"on", true}}))["onCount"], 1);
    EXPECT_EQ(json_of(relay.post(b, "/clip/presence", {{"groupId", "g"}, {"on", true}}))["onCount"], 2);
    EXPECT_EQ(relay.post(a, "/clip/put", {{"groupId", "g"}, {"itemId", "i1"}, {"kind", "text"}}).status, 200);
    const auto items = json_of(relay.post(b, "/clip/list", {{"groupId", "g"}}))["items"];
    ASSERT_EQ(items.size(), 1u);
    // origin is the putting device's public key as text.
    EXPECT_EQ(items[0]["origin"], a.pubkey_text());
    EXPECT_EQ(items[0]["itemId"], "i1");
    // An item is kept 60 000 ms from its creation, measured in the item's own timestamps.
    EXPECT_EQ(items[0]["expiresAt"].get<std::int64_t>() - items[0]["createdAt"].get<std::int64_t>(), 60'000);
}

TEST(HttpServer, RefusesWithShortPlainTexts) {
    auto config = loopback();
    // The limits are shrunk so a few kilobytes test both: small_frame dumps to 928 bytes, under
    // 1024, and big_frame to 1128, over it; item (8031) and big_item (9031) fall on either side of
    // 8192, the /clip/put limit.
    config.max_body = 1024;
    config.max_item_body = 8192;
    RunningRelay relay(config);
    SigningClient client(relay.url());
    const std::string small_frame = Json{{"mailboxId", "m"}, {"frame", std::string(900, 'x')}}.dump();
    const std::string big_frame = Json{{"mailboxId", "m"}, {"frame", std::string(1100, 'x')}}.dump();
    const std::string item = Json{{"groupId", "g"}, {"ciphertext", std::string(8000, 'x')}}.dump();
    const std::string big_item = Json{{"groupId", "g"}, {"ciphertext", std::string(9000, 'x')}}.dump();
    // 3 << 20 is 3 MiB, far above both limits.
    const std::string huge = Json{{"mailboxId", "m"}, {"frame", std::string(3 << 20, 'x')}}.dump();
    struct Case {
        const char* name;
        std::string method, path, body;
        bool sign;
        long status;
        const char* text;  // nullptr: not checked
    };
    // Cases run in order on one client, so the request after the huge body shows that a refusal
    // leaves the server serving; a query string turns a known path into an unknown one.
    const Case cases[] = {
        {"a frame within the limit", "POST", "/relay/send", small_frame, true, 200, nullptr},
        {"a frame over the limit", "POST", "/relay/send", big_frame, true, 413, "body too large"},
        {"an item within its larger limit", "POST", "/clip/put", item, true, 200, nullptr},
        {"an item over it, refused before it is read", "POST", "/clip/put", big_item, true, 413, "body too large"},
        {"a body far above every limit", "POST", "/relay/send", huge, true, 413, "body too large"},
        {"then the next request is served as usual", "POST", "/relay/send", small_frame, true, 200, nullptr},
        {"unknown path", "POST", "/relay/peek", "{}", true, 404, "unknown path"},
        {"a query on a known path", "POST", "/relay/send?x=1", small_frame, true, 404, "unknown path"},
        {"GET", "GET", "/relay/recv", "", false, 405, "method not allowed"},
        {"alive, unsigned", "GET", "/healthz", "", false, 200, "ok"},
        {"ready: the embedded store is always at hand", "GET", "/readyz", "", false, 200, "ok"},
        {"health is only read", "POST", "/healthz", "{}", false, 405, "method not allowed"},
        {"unsigned", "POST", "/relay/send", small_frame, false, 401, "missing signature headers"},
        {"not JSON", "POST", "/relay/send", "{mailboxId}", true, 400, "bad json"},
        {"no mailbox", "POST", "/relay/recv", R"({"after":0})", true, 400, "missing mailboxId"},
        {"item without group", "POST", "/clip/put", R"({"kind":"text"})", true, 400, "missing groupId"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Signed cases stamp the relay's own time so the timestamp check passes; unsigned ones go
        // out raw with no headers, which is how a missing signature earns 401.
        const auto answer =
            c.sign ? client.post(c.path, c.body, relay.clock.now_s()) : client.raw(c.method, c.path, {}, c.body);
        EXPECT_EQ(answer.status, c.status) << answer.body << answer.error;
        if (c.text != nullptr) {
            EXPECT_EQ(answer.body, c.text);
        }
    }
}

TEST(HttpServer, SignatureChecksUseTheRelaysClock) {
    RunningRelay relay(loopback());
    SigningClient client(relay.url());
    const std::string body = R"({"frame":"f","mailboxId":"m"})";
    // 301 s is one second past the default max_skew_s of 300.
    EXPECT_EQ(client.post("/relay/send", body, relay.clock.now_s() - 301).body, "stale timestamp");
    relay.clock.advance_ms(-301'000);  // now the relay's clock agrees with the signer's
    EXPECT_EQ(client.post("/relay/send", body, relay.clock.now_s()).status, 200);
}

TEST(HttpServer, RefusesPastTheRatePerDeviceUntilItsBucketRefills) {
    auto config = loopback();
    // At 3 per second the fourth request in the same fake second is refused; another device has
    // its own allowance, and one second later busy is admitted again.
    config.rate_per_second = 3;
    RunningRelay relay(config);
    SigningClient busy(relay.url()), other(relay.url());
    const Json list{{"groupId", "g"}};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(relay.post(busy, "/clip/list", list).status, 200);
    const auto refused = relay.post(busy, "/clip/list", list);
    EXPECT_EQ(refused.status, 429);
    EXPECT_EQ(refused.body, "slow down");
    EXPECT_EQ(relay.post(other, "/clip/list", list).status, 200);
    relay.clock.advance_ms(1000);
    EXPECT_EQ(relay.post(busy, "/clip/list", list).status, 200);
}

// --- long polls ----------------------------------------------------------------

// A recv running on its own thread, like a client's long poll.
std::future<Answer> recv_in_flight(RunningRelay& relay, SigningClient& client, std::uint64_t after) {
    // The future from std::async waits for the thread in its destructor; futures are declared
    // after the relay and clients they capture by reference, so those outlive the thread.
    return std::async(std::launch::async, [&relay, &client, after] {
        return relay.post(client, "/relay/recv", {{"mailboxId", "m"}, {"after", after}});
    });
}

TEST(HttpServer, ASendAnswersAHeldRecvAtOnce) {
    RunningRelay relay(loopback(/*recv_wait_ms=*/3'600'000));  // only a wake-up can answer it in time
    SigningClient receiver(relay.url()), sender(relay.url());
    receiver.set_time_limit_ms(20'000);
    const auto old_seq = json_of(relay.post(sender, "/relay/send", {{"mailboxId", "m"}, {"frame", "old"}}))["seq"];

    // Polling after old_seq leaves the old frame out; waiting until the relay holds it means the
    // sends below reach a held recv, not a fresh one.
    auto polled = recv_in_flight(relay, receiver, old_seq.get<std::uint64_t>());
    ASSERT_TRUE(relay.held_receivers_reach(1));
    // A frame for another mailbox must leave it held; the answer below holds only the frame sent
    // to m.
    relay.post(sender, "/relay/send", {{"mailboxId", "other"}, {"frame", "elsewhere"}});
    const auto new_seq = json_of(relay.post(sender, "/relay/send", {{"mailboxId", "m"}, {"frame", "new"}}))["seq"];

    const auto answer = polled.get();
    ASSERT_EQ(answer.status, 200) << answer.error;
    const auto got = json_of(answer);
    ASSERT_EQ(got["frames"].size(), 1u);
    EXPECT_EQ(got["frames"][0]["frame"], "new");
    EXPECT_EQ(got["cursor"], new_seq);
}

TEST(HttpServer, ACloseAnswersAHeldRecvWithNothing) {
    RunningRelay relay(loopback(/*recv_wait_ms=*/3'600'000));
    SigningClient receiver(relay.url()), closer(relay.url());
    receiver.set_time_limit_ms(20'000);
    // Nothing was ever sent to m; the close answers the held recv with no frames and its cursor
    // unchanged at 7.
    auto polled = recv_in_flight(relay, receiver, 7);
    ASSERT_TRUE(relay.held_receivers_reach(1));
    relay.post(closer, "/relay/close", {{"mailboxId", "m"}});
    const auto answer = polled.get();
    ASSERT_EQ(answer.status, 200) << answer.error;
    EXPECT_EQ(json_of(answer), Json::parse(R"({"frames":[],"cursor":7})"));
}

TEST(HttpServer, AStopAnswersEveryHeldRecvAtOnceAndTakesNoNewConnection) {
    RunningRelay relay(loopback(/*recv_wait_ms=*/3'600'000));
    SigningClient first(relay.url()), second(relay.url());
    first.set_time_limit_ms(20'000);
    second.set_time_limit_ms(20'000);
    auto one = recv_in_flight(relay, first, 7);
    auto two = recv_in_flight(relay, second, 9);
    ASSERT_TRUE(relay.held_receivers_reach(2));
    // stop answers every held recv with no frames and the cursor each gave, then closes the
    // listener, so a late client gets no answer at all (status 0).
    relay.stop();
    const auto answer_one = one.get();
    const auto answer_two = two.get();
    ASSERT_EQ(answer_one.status, 200) << answer_one.error;
    ASSERT_EQ(answer_two.status, 200) << answer_two.error;
    EXPECT_EQ(json_of(answer_one), Json::parse(R"({"frames":[],"cursor":7})"));
    EXPECT_EQ(json_of(answer_two), Json::parse(R"({"frames":[],"cursor":9})"));
    SigningClient late(relay.url());
    late.set_time_limit_ms(5'000);
    EXPECT_EQ(late.raw("GET", "/healthz", {}, "").status, 0);  // nobody listens any more
}

TEST(HttpServer, AHeldRecvWithNothingNewAnswersWhenItsWaitRunsOut) {
    // A 20 ms wait: with nothing after 3, the answer is no frames and the cursor still 3.
    RunningRelay relay(loopback(/*recv_wait_ms=*/20));
    SigningClient receiver(relay.url());
    const auto answer = relay.post(receiver, "/relay/recv", {{"mailboxId", "m"}, {"after", 3}});
    ASSERT_EQ(answer.status, 200) << answer.error;
    EXPECT_EQ(json_of(answer), Json::parse(R"({"frames":[],"cursor":3})"));
    EXPECT_TRUE(relay.held_receivers_reach(1));  // it was held, not answered straight away
}

TEST(HttpServer, PastTheWaiterLimitARecvAnswersAtOnce) {
    auto config = loopback(/*recv_wait_ms=*/3'600'000);
    // With room for one held receiver, the second recv is answered at once and empty, while the
    // first stays held until the send wakes it.
    config.max_waiters = 1;
    RunningRelay relay(config);
    SigningClient first(relay.url()), second(relay.url()), sender(relay.url());
    first.set_time_limit_ms(20'000);
    second.set_time_limit_ms(20'000);
    auto held = recv_in_flight(relay, first, 0);
    ASSERT_TRUE(relay.held_receivers_reach(1));

    const auto at_once = relay.post(second, "/relay/recv", {{"mailboxId", "m"}, {"after", 0}});
    ASSERT_EQ(at_once.status, 200) << at_once.error;
    EXPECT_EQ(json_of(at_once)["frames"], Json::array());

    relay.post(sender, "/relay/send", {{"mailboxId", "m"}, {"frame", "x"}});
    EXPECT_EQ(json_of(held.get())["frames"].size(), 1u);
}

// --- addresses and TLS -----------------------------------------------------------

TEST(HttpServer, PlainHttpIsRefusedOffLoopback) {
    FakeClock clock;
    MemoryStore store(clock, {});
    auto config = loopback();
    config.host = "0.0.0.0";
    try {
        // Construction alone must throw, because plain HTTP binds only to loopback; reaching FAIL
        // means it bound 0.0.0.0.
        RelayServer server(config, store, clock);
        FAIL() << "served plain HTTP on " << server.url();
    } catch (const std::runtime_error& e) {
        EXPECT_THAT(e.what(), HasSubstr("only on a loopback address"));
    }
}

TEST(HttpServer, ServesSignedRequestsOverTls) {
    const SelfSignedCert cert;
    auto config = loopback();
    config.tls_cert = cert.cert_file;
    config.tls_key = cert.key_file;
    RunningRelay relay(config);
    ASSERT_THAT(relay.url(), ::testing::StartsWith("https://127.0.0.1:"));

    SigningClient trusting(relay.url(), cert.cert_file);
    const auto answer = relay.post(trusting, "/relay/send", {{"mailboxId", "m"}, {"frame", "over tls"}});
    EXPECT_EQ(answer.status, 200) << answer.error;
    EXPECT_TRUE(json_of(answer).contains("seq"));
    // 6 << 20 is 6 MiB, far past the max_body of 64 KiB; the refusal still arrives as a readable
    // 413 over TLS.
    const auto huge = relay.post(trusting, "/relay/send", {{"mailboxId", "m"}, {"frame", std::string(6 << 20, 'x')}});
    EXPECT_EQ(huge.status, 413) << huge.error;
    EXPECT_EQ(huge.body, "body too large");

    // Without that certificate as its anchor, the client's verification fails.
    SigningClient stranger(relay.url());
    EXPECT_EQ(relay.post(stranger, "/relay/send", {{"mailboxId", "m"}, {"frame", "x"}}).status, 0);
}

}  // namespace
}  // namespace quib::relay_service
