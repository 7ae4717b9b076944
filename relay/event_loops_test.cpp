// Several event loops of one process: they serve one port together and share
// the embedded store, and a receiver held on one loop is woken by a send that
// another loop received.
#include <event2/event.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

#include "relay/fake_clock.hpp"
#include "relay/held_receiver_count.hpp"
#include "relay/http_server.hpp"
#include "relay/relay_metrics.hpp"
#include "relay/shared_memory_store.hpp"
#include "relay/test_client.hpp"

namespace quib::relay_service {
namespace {

using testing::Answer;
using testing::FakeClock;
using testing::HeldReceiverCount;
using testing::SigningClient;

// One loop on its own thread with its view of the shared store.
class LoopThread {
public:
    LoopThread(SharedMemoryStore& shared, const Clock& clock, ServerConfig config, ServerShared parts = {})
        : store_(shared.view()),
          server_(config, *store_, clock, held.hooks(), nullptr, std::move(parts)),
          thread_([this] { server_.run(); }) {}
    ~LoopThread() {
        server_.stop();
        thread_.join();
    }
    const std::string& url() const { return server_.url(); }
    std::uint16_t port() const { return server_.port(); }

    HeldReceiverCount held;

private:
    std::unique_ptr<RelayStore> store_;
    RelayServer server_;
    std::thread thread_;
};

ServerConfig holding_config(std::uint16_t port = 0, bool reuse_port = false) {
    ServerConfig config;
    config.port = port;
    config.reuse_port = reuse_port;
    config.recv_wait_ms = 3'600'000;  // only a wake-up can answer in time
    config.rate_per_second = 1000;
    return config;
}

TEST(EventLoops, AReceiverHeldOnOneLoopIsWokenByASendReceivedOnAnother) {
    FakeClock clock;
    SharedMemoryStore store(clock, {});
    // Each on a port of its own, so that which loop takes which request is
    // the test's choice and not the kernel's.
    LoopThread one(store, clock, holding_config()), other(store, clock, holding_config());
    SigningClient receiver(one.url()), sender(other.url());
    receiver.set_time_limit_ms(20'000);

    auto held = std::async(std::launch::async, [&] {
        return receiver.post("/relay/recv", Json{{"mailboxId", "m"}, {"after", 0}}.dump(), clock.now_s());
    });
    ASSERT_TRUE(one.held.reaches(1));
    const auto sent = sender.post("/relay/send", Json{{"mailboxId", "m"}, {"frame", "across"}}.dump(), clock.now_s());
    ASSERT_EQ(sent.status, 200) << sent.body;

    const auto answer = held.get();
    ASSERT_EQ(answer.status, 200) << answer.error;
    const auto got = Json::parse(answer.body);
    ASSERT_EQ(got["frames"].size(), 1u);
    EXPECT_EQ(got["frames"][0]["frame"], "across");
    // And the store is one: the other loop reads the same mailbox.
    const auto again = sender.post("/relay/recv", Json{{"mailboxId", "m"}, {"after", 0}}.dump(), clock.now_s());
    EXPECT_EQ(Json::parse(again.body)["frames"].size(), 1u);
}

TEST(EventLoops, ShareOnePortOnlyWhenAskedTo) {
    FakeClock clock;
    SharedMemoryStore store(clock, {});
    LoopThread first(store, clock, holding_config(0, /*reuse_port=*/true));
    LoopThread second(store, clock, holding_config(first.port(), /*reuse_port=*/true));
    EXPECT_EQ(second.url(), first.url());
    // Either loop may take a connection; every one is served.
    for (int i = 0; i < 8; ++i) {
        SigningClient client(first.url());
        EXPECT_EQ(client.raw("GET", "/healthz", {}, "").status, 200);
    }

    try {
        LoopThread third(store, clock, holding_config(first.port(), /*reuse_port=*/false));
        FAIL() << "a third server bound the port without asking to share it";
    } catch (const std::runtime_error& e) {
        EXPECT_THAT(e.what(), ::testing::HasSubstr("cannot listen on"));
    }
}

TEST(EventLoops, CountHeldPollsTogetherAgainstOneWaiterLimit) {
    FakeClock clock;
    SharedMemoryStore store(clock, {});
    auto config = holding_config();
    config.max_waiters = 1;
    ServerShared shared{nullptr, std::make_shared<RelayMetrics>(), nullptr};
    LoopThread one(store, clock, config, shared), other(store, clock, config, shared);
    SigningClient first(one.url()), second(other.url()), sender(one.url());
    first.set_time_limit_ms(20'000);
    auto held = std::async(std::launch::async, [&] {
        return first.post("/relay/recv", Json{{"mailboxId", "m"}, {"after", 0}}.dump(), clock.now_s());
    });
    ASSERT_TRUE(one.held.reaches(1));

    // The other loop has no receiver of its own, yet the one place is taken.
    const auto at_once = second.post("/relay/recv", Json{{"mailboxId", "n"}, {"after", 0}}.dump(), clock.now_s());
    ASSERT_EQ(at_once.status, 200) << at_once.error;
    EXPECT_EQ(Json::parse(at_once.body)["frames"], Json::array());
    EXPECT_EQ(other.held.now(), 0);

    sender.post("/relay/send", Json{{"mailboxId", "m"}, {"frame", "x"}}.dump(), clock.now_s());
    EXPECT_EQ(held.get().status, 200);
}

}  // namespace
}  // namespace quib::relay_service
