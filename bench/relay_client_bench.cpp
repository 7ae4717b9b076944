// What signing costs a relay request in the client: writing the canonical
// body, hashing it, reading the device key from the store and signing, for a
// small frame and for a clipboard item carrying a large image.
#include <benchmark/benchmark.h>

#include "core/common/crypto.hpp"
#include "core/common/relay_protocol.hpp"
#include "core/platform/fake/fake_secret_store.hpp"
#include "core/platform/fake/fake_tasks.hpp"
#include "core/relay/relay_client.hpp"

namespace {

using namespace quib;

// Answers every request at once and keeps nothing.
class InstantHttp final : public platform::HttpClient {
public:
    void post(platform::HttpRequest, std::function<void(platform::HttpOutcome)> done) override {
        done(platform::HttpResponse{200, "{\"seq\":1}"});
    }
    void get(platform::HttpRequest, std::function<void(platform::HttpOutcome)> done) override {
        done(platform::HttpResponse{200, ""});
    }
};

Json body_of_size(std::size_t payload) {
    return Json{{"mailboxId", "b9f0c6d2e1a3"}, {"frame", std::string(payload, 'A')}};
}

void BM_WriteCanonicalBody(benchmark::State& state) {
    const auto body = body_of_size(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(write_json_sorted(body).ok());
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_HashBody(benchmark::State& state) {
    const std::string body(static_cast<std::size_t>(state.range(0)), 'A');
    for (auto _ : state) benchmark::DoNotOptimize(sha256_hex(as_bytes(body)));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_LoadKeyAndSign(benchmark::State& state) {
    fake::FakeSecretStore secrets;
    state::EntryStore entries{secrets};
    state::DeviceIdentity identity{entries};
    (void)identity.load_or_create();
    const std::string text = relay_protocol::signing_text(relay_protocol::kSendPath, "1700000000", R"({"frame":"f"})");
    for (auto _ : state) {
        auto key = identity.load_or_create();
        benchmark::DoNotOptimize(key.value().sign(as_bytes(text)));
    }
}

// The whole client path up to the HTTP call, answered at once by a fake.
void BM_SignedPost(benchmark::State& state) {
    fake::FakeSecretStore secrets;
    state::EntryStore entries{secrets};
    state::DeviceIdentity identity{entries};
    InstantHttp http;
    fake::FakeTasks tasks;
    relay::RelayClient client{entries, identity, http, tasks, [] { return 1'700'000'000; }, [](const std::string&) {}};
    const auto body = body_of_size(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        client.post("/relay/send", body, std::chrono::seconds(15), [](Result<std::string>) {});
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_WriteCanonicalBody)->Arg(512)->Arg(4 << 20);
BENCHMARK(BM_HashBody)->Arg(512)->Arg(4 << 20);
BENCHMARK(BM_LoadKeyAndSign);
BENCHMARK(BM_SignedPost)->Arg(512)->Arg(4 << 20);

}  // namespace

BENCHMARK_MAIN();
