// Past --max-connections a new connection is closed at once; the relay
// serves the connections it has and takes new ones again once some close.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "relay/connection_gate.hpp"
#include "relay/running_relay.hpp"
#include "relay/self_signed_cert.hpp"
#include "relay/test_client.hpp"

namespace quib::relay_service {
namespace {

using testing::RunningRelay;
using testing::SelfSignedCert;
using testing::SigningClient;

// Polls until the gate counts at most `open` connections; false if it never
// does (a guard against a hung test, not a measurement).
bool open_connections_fall_to(const ConnectionGate& gate, std::uint64_t open) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (gate.open() > open) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST(ConnectionLimit, ANewConnectionPastTheLimitIsClosedAtOnceAndTheRelayGoesOn) {
    const SelfSignedCert cert;
    ServerConfig config;
    config.tls_cert = cert.cert_file;
    config.tls_key = cert.key_file;
    auto gate = std::make_shared<ConnectionGate>(2);
    RunningRelay relay(config, {}, ServerShared{nullptr, nullptr, gate});

    auto first = std::make_unique<SigningClient>(relay.url(), cert.cert_file);
    SigningClient second(relay.url(), cert.cert_file);
    ASSERT_EQ(first->raw("GET", "/healthz", {}, "").status, 200);
    ASSERT_EQ(second.raw("GET", "/healthz", {}, "").status, 200);

    SigningClient third(relay.url(), cert.cert_file);
    third.set_time_limit_ms(10'000);  // closed at once: no answer, and no wait for one
    const auto refused = third.raw("GET", "/healthz", {}, "");
    EXPECT_EQ(refused.status, 0);
    EXPECT_EQ(gate->refused(), 1u);

    // The connections within the limit are served on.
    EXPECT_EQ(second.raw("GET", "/healthz", {}, "").status, 200);
    EXPECT_EQ(second.new_connections(), 0);

    // One closes; once the relay has let it go, a new one is taken.
    first.reset();
    ASSERT_TRUE(open_connections_fall_to(*gate, 1));
    EXPECT_EQ(third.raw("GET", "/healthz", {}, "").status, 200);
    EXPECT_EQ(gate->refused(), 1u);
}

}  // namespace
}  // namespace quib::relay_service
