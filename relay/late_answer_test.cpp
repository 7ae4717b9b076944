// A store across the network answers a look at a mailbox some time after it
// read it; a frame posted in between is told to the server before that stale
// answer arrives. The receiver must still get the frame at once.
#include <event2/event.h>
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "core/common/json.hpp"
#include "relay/fake_clock.hpp"
#include "relay/http_server.hpp"
#include "relay/memory_store.hpp"
#include "relay/test_client.hpp"

namespace quib::relay_service {
namespace {

using testing::FakeClock;
using testing::SigningClient;

struct EventBaseFree {
    void operator()(event_base* base) const { event_base_free(base); }
};

// The embedded store, but its first recv reads the mailbox, then a frame is
// posted to it (as through another instance), and the read's answer reaches
// the server on a later turn of the loop than the notice of that frame.
class LateFirstRecvStore final : public RelayStore {
public:
    LateFirstRecvStore(const Clock& clock, event_base* loop) : inner_(clock, {}), loop_(loop) {}

    void set_listener(MailboxListener listener) override { inner_.set_listener(std::move(listener)); }
    bool reachable() const override { return true; }
    void send(const std::string& id, std::string frame, Done<SendResult> done) override {
        inner_.send(id, std::move(frame), std::move(done));
    }
    void recv(const std::string& id, std::uint64_t after, Done<RecvResult> done) override {
        auto read = inner_.recv(id, after);
        if (first_) {
            first_ = false;
            inner_.send(id, "posted meanwhile");
            auto* late = new Late{std::move(done), std::move(read)};
            const timeval now{0, 0};
            event_base_once(loop_, -1, EV_TIMEOUT, &LateFirstRecvStore::answer, late, &now);
            return;
        }
        done(std::move(read));
    }
    void close(const std::string& id, Done<Closed> done) override { inner_.close(id, std::move(done)); }
    void presence(const std::string& group, const std::string& device, bool on, Done<PresenceResult> done) override {
        inner_.presence(group, device, on, std::move(done));
    }
    void put(const std::string& group, Json item, const std::string& origin, Done<Refusal> done) override {
        inner_.put(group, std::move(item), origin, std::move(done));
    }
    void list(const std::string& group, Done<std::vector<std::string>> done) override {
        inner_.list(group, std::move(done));
    }
    void admit(const std::string& device, std::uint32_t per_second, Done<bool> done) override {
        inner_.admit(device, per_second, std::move(done));
    }
    void sweep() override { inner_.sweep(); }

private:
    struct Late {
        Done<RecvResult> done;
        RecvResult read;
    };
    static void answer(evutil_socket_t, short, void* arg) {
        std::unique_ptr<Late> late(static_cast<Late*>(arg));
        late->done(std::move(late->read));
    }

    MemoryStore inner_;
    event_base* loop_;
    bool first_ = true;
};

TEST(LateStoreAnswer, AFramePostedWhileALookWasOnItsWayIsNotMissed) {
    FakeClock clock;
    std::unique_ptr<event_base, EventBaseFree> loop(event_base_new());
    LateFirstRecvStore store(clock, loop.get());
    ServerConfig config;
    config.recv_wait_ms = 3'600'000;  // only a wake-up can answer in time
    RelayServer server(config, store, clock, {}, loop.get());
    std::thread serving([&] { server.run(); });

    SigningClient receiver(server.url());
    receiver.set_time_limit_ms(20'000);
    const auto answer = receiver.post("/relay/recv", Json{{"mailboxId", "m"}, {"after", 0}}.dump(), clock.now_s());
    server.stop();
    serving.join();

    ASSERT_EQ(answer.status, 200) << answer.error;
    const auto got = Json::parse(answer.body);
    ASSERT_EQ(got["frames"].size(), 1u);
    EXPECT_EQ(got["frames"][0]["frame"], "posted meanwhile");
}

}  // namespace
}  // namespace quib::relay_service
