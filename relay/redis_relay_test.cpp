// Two relays sharing one Redis, each with its own loop, store and thread, as
// two instances behind a load balancer would: a client may reach either.
#include <event2/event.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <optional>
#include <thread>

#include "core/common/json.hpp"
#include "relay/fake_clock.hpp"
#include "relay/held_receiver_count.hpp"
#include "relay/http_server.hpp"
#include "relay/redis_store.hpp"
#include "relay/redis_test_server.hpp"
#include "relay/silenceable_proxy.hpp"
#include "relay/test_client.hpp"

namespace quib::relay_service {
namespace {

using testing::Answer;
using testing::FakeClock;
using testing::RedisTestServer;
using testing::SigningClient;

// Lets unique_ptr free a libevent base with event_base_free.
struct EventBaseFree {
    void operator()(event_base* base) const { event_base_free(base); }
};

// A relay instance: its own loop, a store under the prefix "two:", and a server run on its own
// thread. Every RedisRelay uses the same prefix, so all of them read and write the same keys.
class RedisRelay {
public:
    // Members are built in declaration order: loop_, store_, held_, server_, then thread_, and
    // config_once_ready runs inside server_'s initializer once store_ exists. The thread starts
    // last, after everything it uses is built.
    RedisRelay(const RedisAddress& redis, StoreLimits limits, std::int64_t recv_wait_ms,
               std::uint32_t rate_per_second = 1000)
        : store_(loop_.get(), redis, clock, limits, "two:"),
          server_(config_once_ready(recv_wait_ms, rate_per_second), store_, clock, held_.hooks(), loop_.get()),
          thread_([this] { server_.run(); }) {}
    // stop() comes before join() so that run() on the thread can return.
    ~RedisRelay() {
        server_.stop();
        thread_.join();
    }

    const std::string& url() const { return server_.url(); }
    Answer post(SigningClient& client, const std::string& path, const Json& body) {
        // Requests are signed with this relay's fake clock time.
        return client.post(path, body.dump(), clock.now_s());
    }

    bool held_receivers_reach(int n) { return held_.reaches(n); }

    // Public so that a test can sign a request with this relay's time, as same_device_via_b does.
    FakeClock clock;

private:
    // Runs the loop on this thread until the store is connected, before the
    // server's thread takes the loop over.
    ServerConfig config_once_ready(std::int64_t recv_wait_ms, std::uint32_t rate_per_second) {
        while (!store_.ready()) event_base_loop(loop_.get(), EVLOOP_ONCE);
        ServerConfig config;
        config.recv_wait_ms = recv_wait_ms;
        config.rate_per_second = rate_per_second;
        return config;
    }

    // Declared first so it is built before store_ and freed last, after everything that uses it.
    std::unique_ptr<event_base, EventBaseFree> loop_{event_base_new()};
    RedisStore store_;
    testing::HeldReceiverCount held_;
    RelayServer server_;
    std::thread thread_;
};

Json json_of(const Answer& answer) { return Json::parse(answer.body); }

// Two frames per mailbox, so the third send in the first test hits the limit.
StoreLimits limits_with_two_frames() {
    StoreLimits limits;
    limits.max_frames_per_mailbox = 2;
    return limits;
}

// Both relays share one Redis server and the same limits. The 20 s receive wait keeps a receiver
// held long enough for the wake-up tests.
class TwoRelays : public ::testing::Test {
protected:
    RedisTestServer redis;
    RedisRelay a{redis.address(), limits_with_two_frames(), 20'000};
    RedisRelay b{redis.address(), limits_with_two_frames(), 20'000};
    SigningClient via_a{a.url()};
    SigningClient via_b{b.url()};
};

// Frames sent through A and B land in one mailbox, in send order, with rising seq. The frame limit
// counts across both relays, and so do presence counts, and an item put through A lists through B
// with A's client as its origin.
TEST_F(TwoRelays, ServeOneSetOfMailboxesAndGroupsWithLimitsCountedAcrossBoth) {
    const auto sent = a.post(via_a, "/relay/send", {{"mailboxId", "m"}, {"frame", "one"}});
    ASSERT_EQ(sent.status, 200) << sent.body << sent.error;
    ASSERT_EQ(b.post(via_b, "/relay/send", {{"mailboxId", "m"}, {"frame", "two"}}).status, 200);
    const auto got = json_of(b.post(via_b, "/relay/recv", {{"mailboxId", "m"}, {"after", 0}}));
    ASSERT_EQ(got["frames"].size(), 2u);
    EXPECT_EQ(got["frames"][0]["frame"], "one");
    EXPECT_EQ(got["frames"][1]["frame"], "two");
    EXPECT_LT(got["frames"][0]["seq"].get<std::uint64_t>(), got["frames"][1]["seq"].get<std::uint64_t>());

    const auto third = a.post(via_a, "/relay/send", {{"mailboxId", "m"}, {"frame", "three"}});
    EXPECT_EQ(third.status, 429);
    EXPECT_EQ(third.body, "mailbox full");

    EXPECT_EQ(json_of(a.post(via_a, "/clip/presence", {{"groupId", "g"}, {"on", true}}))["onCount"], 1);
    EXPECT_EQ(json_of(b.post(via_b, "/clip/presence", {{"groupId", "g"}, {"on", true}}))["onCount"], 2);
    ASSERT_EQ(a.post(via_a, "/clip/put", {{"groupId", "g"}, {"itemId", "i1"}, {"kind", "text"}}).status, 200);
    const auto items = json_of(b.post(via_b, "/clip/list", {{"groupId", "g"}}))["items"];
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]["origin"], via_a.pubkey_text());
}

TEST_F(TwoRelays, ADeviceHasOneRequestAllowanceAcrossBoth) {
    // Three requests a second and no receive wait. Both slow relays share the "two:" prefix, and
    // so the same rate buckets.
    RedisRelay slow_a(redis.address(), {}, 0, 3);
    RedisRelay slow_b(redis.address(), {}, 0, 3);
    SigningClient device(slow_a.url());
    SigningClient via_b(slow_b.url());
    const Json body{{"groupId", "g"}};
    // The same device's key, its requests sent to B.
    const auto same_device_via_b = [&] {
        const auto text = body.dump();
        return via_b.raw("POST", "/clip/list",
                         testing::signed_headers(device.key(), "/clip/list", text, slow_b.clock.now_s()), text);
    };
    // The bucket starts at 3 tokens. As long as neither fake clock moves nothing refills: 3→2
    // through A, 2→1 through B, 1→0 through A, and the fourth request is refused.
    EXPECT_EQ(slow_a.post(device, "/clip/list", body).status, 200);
    EXPECT_EQ(same_device_via_b().status, 200);
    EXPECT_EQ(slow_a.post(device, "/clip/list", body).status, 200);
    const auto refused = same_device_via_b();
    EXPECT_EQ(refused.status, 429);
    EXPECT_EQ(refused.body, "slow down");
    // Another device has an allowance of its own.
    EXPECT_EQ(slow_b.post(via_b, "/clip/list", body).status, 200);
}

TEST_F(TwoRelays, AReceiverHeldOnOneIsWokenByASendThroughTheOther) {
    auto held = std::async(std::launch::async, [&] {
        SigningClient receiver(b.url());
        return b.post(receiver, "/relay/recv", {{"mailboxId", "m"}, {"after", 0}});
    });
    // Waits until B holds the receive. A send that arrived first would make the receive return at
    // once and never test the wake.
    ASSERT_TRUE(b.held_receivers_reach(1));
    // The send script publishes "pm" on the shared channel, which B hears and passes to its held
    // receiver.
    ASSERT_EQ(a.post(via_a, "/relay/send", {{"mailboxId", "m"}, {"frame", "wake"}}).status, 200);
    const auto answer = held.get();
    ASSERT_EQ(answer.status, 200) << answer.body << answer.error;
    ASSERT_EQ(json_of(answer)["frames"].size(), 1u);
    EXPECT_EQ(json_of(answer)["frames"][0]["frame"], "wake");
}

TEST_F(TwoRelays, WithRedisGoneRequestsGet503AndHeldReceiversAreAnsweredThenServiceComesBackByItself) {
    auto held = std::async(std::launch::async, [&] {
        SigningClient receiver(b.url());
        return b.post(receiver, "/relay/recv", {{"mailboxId", "m"}, {"after", 0}});
    });
    ASSERT_TRUE(b.held_receivers_reach(1));
    EXPECT_EQ(via_b.raw("GET", "/readyz", {}, "").body, "ok");
    // The held receive is answered 503 instead of waiting out its 20 s.
    redis.stop();
    const auto answer = held.get();
    EXPECT_EQ(answer.status, 503);
    EXPECT_EQ(answer.body, "store unavailable");
    // B heard the store go before it answered: not ready, yet alive.
    const auto ready = via_b.raw("GET", "/readyz", {}, "");
    EXPECT_EQ(ready.status, 503);
    EXPECT_EQ(ready.body, "store unavailable");
    EXPECT_EQ(via_b.raw("GET", "/healthz", {}, "").status, 200);

    const auto refused = a.post(via_a, "/relay/send", {{"mailboxId", "m"}, {"frame", "lost"}});
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.body, "store unavailable");

    // Each relay's links retry on their own, with pauses of at most a second.
    redis.start();
    // Each relay reconnects on its own; wait until both serve again.
    for (auto* relay : {&a, &b}) {
        SigningClient client(relay->url());
        Answer sent;
        // At most 400 tries 25 ms apart, about 10 s, as a bound on the wait.
        for (int attempt = 0; attempt < 400; ++attempt) {
            sent = relay->post(client, "/relay/send", {{"mailboxId", "back"}, {"frame", "again"}});
            if (sent.status != 503) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        EXPECT_EQ(sent.status, 200) << sent.body;
    }
}

// The stall limit of 200 ms makes a paused Redis count as gone: the owed reply comes back nullptr
// and the send is Unavailable.
TEST(RedisStoreStall, ACallRedisDoesNotAnswerInTimeIsUnavailableAndServiceResumesAfter) {
    RedisTestServer redis;
    FakeClock clock;
    std::unique_ptr<event_base, EventBaseFree> loop(event_base_new());
    RedisStore store(loop.get(), redis.address(), clock, {}, "stall:", /*stall_limit_ms=*/200);
    const auto send = [&] {
        std::optional<Outcome<SendResult>> got;
        store.send("m", "f", [&](Outcome<SendResult> outcome) { got = std::move(outcome); });
        while (!got) event_base_loop(loop.get(), EVLOOP_ONCE);
        return *got;
    };
    while (!store.ready()) event_base_loop(loop.get(), EVLOOP_ONCE);

    redis.pause();
    EXPECT_TRUE(std::holds_alternative<Unavailable>(send()));
    redis.resume();
    while (!store.ready()) event_base_loop(loop.get(), EVLOOP_ONCE);
    const auto after = send();
    ASSERT_TRUE(std::holds_alternative<SendResult>(after));
    // Refusal::none means the send was accepted.
    EXPECT_EQ(std::get<SendResult>(after).refusal, Refusal::none);
}

TEST(RedisStoreWakeUps, ASubscriptionThatFallsSilentIsMadeAgain) {
    RedisTestServer redis;
    // Lets the test silence the connections passing through it without closing them.
    testing::SilenceableProxy proxy(redis.address().port);
    FakeClock clock;
    std::unique_ptr<event_base, EventBaseFree> loop(event_base_new());
    // The store under test reaches Redis through the proxy; the sender directly.
    RedisStore store(loop.get(), {"127.0.0.1", proxy.port(), 0}, clock, {}, "silent:", /*stall_limit_ms=*/300);
    // Connects to Redis directly with the same prefix, so its sends publish on the channel the
    // store listens to.
    RedisStore sender(loop.get(), redis.address(), clock, {}, "silent:");
    while (!store.ready() || !sender.ready()) event_base_loop(loop.get(), EVLOOP_ONCE);
    std::vector<std::pair<std::string, MailboxChange>> heard;
    store.set_listener([&](const std::string& id, MailboxChange change) { heard.emplace_back(id, change); });
    // A guard against a hung test, not a measurement.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    const auto run_until = [&](const auto& done) {
        while (!done() && std::chrono::steady_clock::now() < give_up) event_base_loop(loop.get(), EVLOOP_ONCE);
        return done();
    };

    // With the command link silent its stall watch ends that connection, and once beats are
    // answered again, the unheard ones end the subscription. Every change in the subscription's
    // state reaches the listener as MailboxChange::any.
    proxy.silence_current();
    // Neither link is told anything; the store finds out, and makes both again.
    ASSERT_TRUE(run_until([&] {
        return std::any_of(heard.begin(), heard.end(), [](const auto& h) { return h.second == MailboxChange::any; }) &&
               store.ready();
    }));
    // Cleared so that only notices heard after the reconnect count.
    heard.clear();
    bool sent = false;
    // Sent through the direct store, so the store under test can only learn of it through its new
    // subscription.
    sender.send("m", "f", [&](Outcome<SendResult> outcome) { sent = std::holds_alternative<SendResult>(outcome); });
    EXPECT_TRUE(run_until([&] {
        return sent && std::any_of(heard.begin(), heard.end(), [](const auto& h) {
                   return h.first == "m" && h.second == MailboxChange::posted;
               });
    }));
}

}  // namespace
}  // namespace quib::relay_service
