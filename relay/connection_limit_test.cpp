// Past --max-connections a new connection is closed at once; the relay
// serves the connections it has and takes new ones again once some close.
// A connection that takes too long over one request loses its place.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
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

// A TLS connection of the test's own over which it writes what it likes, as
// slowly as it likes.
class RawTlsConnection {
public:
    RawTlsConnection(std::uint16_t port, const std::string& ca_file) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        context_ = SSL_CTX_new(TLS_client_method());
        SSL_CTX_load_verify_locations(context_, ca_file.c_str(), nullptr);
        SSL_CTX_set_verify(context_, SSL_VERIFY_PEER, nullptr);
        ssl_ = SSL_new(context_);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     SSL_set_fd(ssl_, fd_) == 1 && SSL_connect(ssl_) == 1;
    }
    ~RawTlsConnection() {
        SSL_free(ssl_);
        SSL_CTX_free(context_);
        ::close(fd_);
    }
    RawTlsConnection(const RawTlsConnection&) = delete;
    RawTlsConnection& operator=(const RawTlsConnection&) = delete;

    bool connected() const { return connected_; }
    bool write(std::string_view bytes) {
        return SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size())) == static_cast<int>(bytes.size());
    }
    // Reads until what came ends with `end`; false if the connection ends first.
    bool read_until(std::string_view end) {
        std::string all;
        char buffer[4096];
        int got = 0;
        while (!all.ends_with(end) && (got = SSL_read(ssl_, buffer, sizeof buffer)) > 0)
            all.append(buffer, static_cast<std::size_t>(got));
        return all.ends_with(end);
    }
    // What the relay sends until it closes the connection.
    std::string read_to_end() {
        std::string all;
        char buffer[4096];
        int got = 0;
        while ((got = SSL_read(ssl_, buffer, sizeof buffer)) > 0) all.append(buffer, static_cast<std::size_t>(got));
        return all;
    }

private:
    int fd_ = -1;
    SSL_CTX* context_ = nullptr;
    SSL* ssl_ = nullptr;
    bool connected_ = false;
};

// Each byte makes the connection look busy, so the idle time-out never
// comes; the request's own time limit cuts it off, and its place under the
// connection limit is free again. The same holds for a request after
// another one answered on a connection kept open.
TEST(ConnectionLimit, AConnectionTricklingItsRequestIsCutOffAndLosesItsPlace) {
    for (const bool after_an_answer : {false, true}) {
        SCOPED_TRACE(after_an_answer ? "a later request" : "the first request");
        const SelfSignedCert cert;
        ServerConfig config;
        config.tls_cert = cert.cert_file;
        config.tls_key = cert.key_file;
        config.idle_timeout_s = 3600;
        config.request_timeout_s = 1;
        auto gate = std::make_shared<ConnectionGate>(1);
        RunningRelay relay(config, {}, ServerShared{nullptr, nullptr, gate});

        RawTlsConnection slow(relay.port(), cert.cert_file);
        ASSERT_TRUE(slow.connected());
        if (after_an_answer) {
            ASSERT_TRUE(slow.write("GET /healthz HTTP/1.1\r\nHost: localhost\r\n\r\n"));
            ASSERT_TRUE(slow.read_until("\r\n\r\nok"));
        }
        const std::string request = "POST /relay/send HTTP/1.1\r\nHost: localhost\r\n" + std::string(4000, 'X');
        // A bound, so that a relay that never cuts it off fails instead of hanging.
        std::size_t sent = 0;
        while (sent < request.size() && slow.write(request.substr(sent, 1))) {
            ++sent;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_LT(sent, request.size()) << "the relay let the trickle run to its end";
        EXPECT_EQ(slow.read_to_end(), "");
        ASSERT_TRUE(open_connections_fall_to(*gate, 0));

        SigningClient prompt(relay.url(), cert.cert_file);
        EXPECT_EQ(prompt.raw("GET", "/healthz", {}, "").status, 200);
    }
}

// The time limit is for each request, not for the connection: one kept
// open is served again and again while each request arrives in time.
TEST(ConnectionLimit, AConnectionKeptOpenGetsFreshTimeForEachRequest) {
    const SelfSignedCert cert;
    ServerConfig config;
    config.tls_cert = cert.cert_file;
    config.tls_key = cert.key_file;
    config.request_timeout_s = 2;
    auto gate = std::make_shared<ConnectionGate>(1);
    RunningRelay relay(config, {}, ServerShared{nullptr, nullptr, gate});

    SigningClient client(relay.url(), cert.cert_file);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(4500);
    int served = 0;
    while (std::chrono::steady_clock::now() < until) {
        ASSERT_EQ(client.raw("GET", "/healthz", {}, "").status, 200) << "after " << served;
        ++served;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(client.new_connections(), 0);
}

}  // namespace
}  // namespace quib::relay_service
