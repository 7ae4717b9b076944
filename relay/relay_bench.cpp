// Benchmarks of the relay service on loopback: send+recv throughput with
// several clients, and how soon a held recv is answered after a send; each on
// the embedded store, on Redis (a redis-server of the run's own), and with
// two relays on one Redis, the wake-up crossing from one to the other; and
// the relay's own CPU time per request beside one Ed25519 verification.
// Run: build/bin/relay_bench   (see README.md beside this file)
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/common/crypto.hpp"
#include "core/common/json.hpp"
#include <event2/event.h>

#include "relay/auth.hpp"
#include "relay/held_receiver_count.hpp"
#include "relay/http_server.hpp"
#include "relay/memory_store.hpp"
#include "relay/redis_store.hpp"
#include "relay/redis_test_server.hpp"
#include "relay/test_client.hpp"

namespace {

using quib::Json;
using namespace quib::relay_service;
using testing::SigningClient;

struct EventBaseFree {
    void operator()(event_base* base) const { event_base_free(base); }
};

// One relay for the whole run, on its own thread, limits out of the way; on
// the embedded store, or on Redis when given its address.
class BenchRelay {
public:
    explicit BenchRelay(const RedisAddress* redis = nullptr)
        : store_(make_store(redis)),
          server_(config(), *store_, clock_, held_.hooks(), loop_.get()),
          thread_([this] { server_.run(); }) {}
    ~BenchRelay() {
        server_.stop();
        thread_.join();
    }

    const std::string& url() const { return server_.url(); }
    std::int64_t now_s() const { return clock_.now_ms() / 1000; }

    int held() { return held_.now(); }
    // CPU time the relay's loop thread has used so far.
    double cpu_seconds() {
        clockid_t clock;
        timespec used{};
        if (pthread_getcpuclockid(thread_.native_handle(), &clock) != 0 || clock_gettime(clock, &used) != 0) return 0;
        return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
    }
    void wait_until_held(int n) {
        while (!held_.reaches(n)) {
        }
    }

private:
    std::unique_ptr<RelayStore> make_store(const RedisAddress* redis) {
        if (redis == nullptr) return std::make_unique<MemoryStore>(clock_, limits());
        auto store = std::make_unique<RedisStore>(loop_.get(), *redis, clock_, limits(), "bench:");
        while (!store->ready()) event_base_loop(loop_.get(), EVLOOP_ONCE);
        return store;
    }
    static StoreLimits limits() {
        StoreLimits l;
        l.max_frames_per_mailbox = std::size_t{1} << 30;
        l.max_bytes = std::size_t{4} << 30;
        return l;
    }
    static ServerConfig config() {
        ServerConfig c;
        c.host = "127.0.0.1";
        c.port = 0;
        c.rate_per_second = std::numeric_limits<std::uint32_t>::max();
        c.max_waiters = 100'000;
        return c;
    }
    SystemClock clock_;
    std::unique_ptr<event_base, EventBaseFree> loop_{event_base_new()};
    std::unique_ptr<RelayStore> store_;
    quib::relay_service::testing::HeldReceiverCount held_;
    RelayServer server_;
    std::thread thread_;
};

BenchRelay* g_memory = nullptr;
BenchRelay* g_redis_a = nullptr;
BenchRelay* g_redis_b = nullptr;

// The relay a client sends through and the one a receiver waits on.
struct Setup {
    BenchRelay* sender;
    BenchRelay* receiver;
};
Setup setup_of(std::int64_t index) {
    if (index == 0) return {g_memory, g_memory};
    if (index == 1) return {g_redis_a, g_redis_a};
    return {g_redis_a, g_redis_b};
}

std::string signed_post(SigningClient& client, const std::string& path, const Json& body) {
    const auto answer = client.post(path, body.dump(), g_memory->now_s());
    if (answer.status != 200) return {};
    return answer.body;
}

// Each benchmark thread is one client with its own mailbox: post a frame,
// then fetch it back from its cursor; with two relays, posted through one and
// fetched through the other.
void BM_SendRecv(benchmark::State& state) {
    const auto setup = setup_of(state.range(0));
    SigningClient to_sender(setup.sender->url()), to_receiver(setup.receiver->url());
    const std::string mailbox = "bench-" + std::to_string(state.range(0)) + "-" + std::to_string(state.thread_index());
    const std::string frame(256, 'f');
    std::uint64_t cursor = 0;
    for (auto _ : state) {
        signed_post(to_sender, "/relay/send", {{"mailboxId", mailbox}, {"frame", frame}});
        const auto got =
            Json::parse(signed_post(to_receiver, "/relay/recv", {{"mailboxId", mailbox}, {"after", cursor}}));
        cursor = got["cursor"].get<std::uint64_t>();
        if (got["frames"].empty()) state.SkipWithError("frame not received");
    }
    signed_post(to_sender, "/relay/close", {{"mailboxId", mailbox}});
    state.SetItemsProcessed(state.iterations());
    state.counters["requests/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * 2,
                                                      benchmark::Counter::kIsRate);
}
// setup: 0 embedded store, 1 Redis, 2 two relays on one Redis (sent through one, received through the other)
BENCHMARK(BM_SendRecv)->ArgName("setup")->Arg(0)->Arg(1)->Arg(2)->Threads(1)->Threads(4)->UseRealTime();

// From the start of a send until a recv held on that mailbox has its answer.
void BM_WakeUpLatency(benchmark::State& state) {
    const auto setup = setup_of(state.range(0));
    auto* waiting_on = setup.receiver;
    SigningClient receiver(waiting_on->url()), sender(setup.sender->url());
    const std::string mailbox = "wake";
    std::uint64_t cursor = 0;
    std::vector<double> micros;
    for (auto _ : state) {
        const int held_before = waiting_on->held();
        auto polled = std::async(std::launch::async, [&] {
            auto body = signed_post(receiver, "/relay/recv", {{"mailboxId", mailbox}, {"after", cursor}});
            return std::make_pair(std::chrono::steady_clock::now(), std::move(body));
        });
        waiting_on->wait_until_held(held_before + 1);
        const auto start = std::chrono::steady_clock::now();
        signed_post(sender, "/relay/send", {{"mailboxId", mailbox}, {"frame", "wake"}});
        auto [answered, body] = polled.get();
        cursor = Json::parse(body)["cursor"].get<std::uint64_t>();
        const double seconds = std::chrono::duration<double>(answered - start).count();
        state.SetIterationTime(seconds);
        micros.push_back(seconds * 1e6);
    }
    signed_post(sender, "/relay/close", {{"mailboxId", mailbox}});
    if (!micros.empty()) {
        std::sort(micros.begin(), micros.end());
        auto at = [&](double q) { return micros[static_cast<std::size_t>(q * static_cast<double>(micros.size() - 1))]; };
        state.counters["p50_us"] = at(0.50);
        state.counters["p99_us"] = at(0.99);
        state.counters["p99.9_us"] = at(0.999);
    }
}
// setup: 0 embedded store, 1 Redis, 2 two relays on one Redis (sent through one, held on the other)
BENCHMARK(BM_WakeUpLatency)->ArgName("setup")->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Iterations(1000)->Unit(benchmark::kMicrosecond);

double this_thread_cpu_seconds() {
    timespec used{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
    return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
}

// The relay's own CPU time per request (its loop thread over a fixed number
// of send+recv pairs; Redis's own work is in another process and not
// counted), beside one Ed25519 verification measured in the same run: every
// request's signature is checked, so that is the floor of a signed relay.
void BM_RelayCpuPerRequest(benchmark::State& state) {
    auto* relay = setup_of(state.range(0)).sender;
    SigningClient client(relay->url());
    const std::string mailbox = "cpu-" + std::to_string(state.range(0));
    const std::string frame(256, 'f');
    std::uint64_t cursor = 0;
    std::int64_t requests = 0;
    const double relay_before = relay->cpu_seconds();
    for (auto _ : state) {
        signed_post(client, "/relay/send", {{"mailboxId", mailbox}, {"frame", frame}});
        const auto got = Json::parse(signed_post(client, "/relay/recv", {{"mailboxId", mailbox}, {"after", cursor}}));
        cursor = got["cursor"].get<std::uint64_t>();
        requests += 2;
    }
    const double relay_cpu = relay->cpu_seconds() - relay_before;
    signed_post(client, "/relay/close", {{"mailboxId", mailbox}});

    const auto key = quib::Ed25519KeyPair::generate();
    const auto body = Json{{"frame", frame}, {"mailboxId", mailbox}}.dump();
    const auto text = signing_text("/relay/send", std::to_string(relay->now_s()), body);
    const auto signature = key.sign(quib::as_bytes(text));
    constexpr int kVerifications = 5000;
    const double verify_before = this_thread_cpu_seconds();
    int valid = 0;
    for (int i = 0; i < kVerifications; ++i) valid += quib::ed25519_verify(quib::as_bytes(text), signature, key.public_key());
    benchmark::DoNotOptimize(valid);
    const double verify_us = (this_thread_cpu_seconds() - verify_before) * 1e6 / kVerifications;

    const double per_request_us = relay_cpu * 1e6 / static_cast<double>(std::max<std::int64_t>(requests, 1));
    state.counters["relay_cpu_us/req"] = per_request_us;
    state.counters["ed25519_verify_us"] = verify_us;
    state.counters["req_cpu/verify"] = verify_us > 0 ? per_request_us / verify_us : 0;
}
// store: 0 embedded, 1 Redis
BENCHMARK(BM_RelayCpuPerRequest)->ArgName("store")->Arg(0)->Arg(1)->Iterations(2000)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    quib::relay_service::testing::RedisTestServer redis;
    const auto address = redis.address();
    BenchRelay memory, redis_a(&address), redis_b(&address);
    g_memory = &memory;
    g_redis_a = &redis_a;
    g_redis_b = &redis_b;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_memory = g_redis_a = g_redis_b = nullptr;
    return 0;
}
