// A certificate renewal: the files are replaced and read again while the
// relay serves; the next handshake presents the new certificate and
// connections already made go on.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "relay/running_relay.hpp"
#include "relay/self_signed_cert.hpp"
#include "relay/test_client.hpp"
#include "relay/tls_credentials.hpp"

namespace quib::relay_service {
namespace {

using testing::RunningRelay;
using testing::SelfSignedCert;
using testing::SigningClient;

class TlsReload : public ::testing::Test {
protected:
    TlsReload() {
        first.copy_over(served);
        tls = std::make_shared<TlsCredentials>(served.cert_file, served.key_file);
    }

    ServerConfig config() const {
        ServerConfig c;
        c.tls_cert = served.cert_file;
        c.tls_key = served.key_file;
        return c;
    }
    // A new client, so a new handshake, trusting only `cert`.
    int status_of_new_client(RunningRelay& relay, const SelfSignedCert& cert) {
        SigningClient client(relay.url(), cert.cert_file);
        return static_cast<int>(client.raw("GET", "/healthz", {}, "").status);
    }

    SelfSignedCert first{"first"};
    SelfSignedCert renewed{"renewed"};
    SelfSignedCert served{"the files the relay reads"};
    std::shared_ptr<TlsCredentials> tls;
};

TEST_F(TlsReload, TheNextHandshakeSeesTheNewCertificateAndKeptConnectionsGoOn) {
    RunningRelay relay(config(), {}, ServerShared{tls, nullptr, nullptr});
    SigningClient kept(relay.url(), first.cert_file);
    ASSERT_EQ(kept.raw("GET", "/healthz", {}, "").status, 200);

    renewed.copy_over(served);
    // Files replaced, not yet read again: handshakes still show the first.
    EXPECT_EQ(status_of_new_client(relay, first), 200);
    EXPECT_EQ(status_of_new_client(relay, renewed), 0);

    EXPECT_EQ(tls->reload(), std::nullopt);
    EXPECT_EQ(status_of_new_client(relay, renewed), 200);
    EXPECT_EQ(status_of_new_client(relay, first), 0);

    // The connection made before the reload is still open and still served.
    EXPECT_EQ(kept.raw("GET", "/healthz", {}, "").status, 200);
    EXPECT_EQ(kept.new_connections(), 0);
}

TEST_F(TlsReload, AnUnusableNewPairKeepsTheCurrentOne) {
    RunningRelay relay(config(), {}, ServerShared{tls, nullptr, nullptr});
    struct Case {
        const char* name;
        void (*spoil)(const SelfSignedCert& files, const SelfSignedCert& other);
        const char* reason;
    };
    const Case cases[] = {
        {"a certificate file that is not PEM",
         [](const SelfSignedCert& files, const SelfSignedCert&) { std::ofstream(files.cert_file) << "not a cert\n"; },
         "cannot use certificate"},
        {"a key of another certificate",
         [](const SelfSignedCert& files, const SelfSignedCert& other) {
             std::ofstream(files.key_file) << std::ifstream(other.key_file).rdbuf();
         },
         "cannot use private key"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.spoil(served, renewed);
        const auto error = tls->reload();
        ASSERT_TRUE(error.has_value());
        EXPECT_NE(error->find(c.reason), std::string::npos) << *error;
        EXPECT_EQ(status_of_new_client(relay, first), 200);  // the first pair, still in use
        first.copy_over(served);
    }
}

}  // namespace
}  // namespace quib::relay_service
