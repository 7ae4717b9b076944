/*
 * Tests `DeviceIdentity` against an in-memory secret store. The cases are creation and reuse,
 * deriving the key from the stored seed, replacing unusable records, lasting errors for damaged
 * keys, store failures and concurrent first use. `IdentityFixture::public_key` folds a key or an
 * error into one string, so a single comparison checks either. The `DeviceSign` tests drive
 * `device_sign` and `device_public_key` through the same fixture.
 */
#include "core/state/device_identity.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <latch>
#include <ostream>
#include <thread>

#include "core/common/base64.hpp"
#include "core/platform/fake/fake_secret_store.hpp"
#include "core/state/identity_commands.hpp"

namespace quib::state {
namespace {

std::string stored_record(std::string_view algorithm, const Bytes& seed) {
    // The public key is always "AAAA", which the loader ignores, so a correct key shows that the
    // pair came from the seed alone.
    return R"({"algorithm":")" + std::string(algorithm) + R"(","publicKey":"AAAA","privateKey":")" +
           base64_encode(seed) + R"("})";
}

struct IdentityFixture {
    fake::FakeSecretStore secrets;
    EntryStore entries{secrets};
    DeviceIdentity identity{entries};

    std::string public_key() {
        auto pair = identity.load_or_create();
        return pair ? base64_encode(pair.value().public_key()) : "error: " + pair.error().message;
    }
};

TEST(DeviceIdentity, FirstUseCreatesAndStoresOneKeyPair) {
    IdentityFixture f;
    const auto first = f.public_key();
    // 44 characters is the Base64 of 32 bytes: 11 groups of up to three bytes, four characters
    // each, padding included.
    ASSERT_EQ(first.size(), 44u);
    EXPECT_EQ(f.public_key(), first);

    auto stored = read_json(*f.secrets.get("device-identity"));
    const auto& record = stored.value();
    // Offset 1 means the algorithm member comes directly after the opening brace, so the fixed
    // write order is kept.
    EXPECT_EQ(record.dump().find("\"algorithm\":\"ed25519-v1\""), 1u);  // written first
    EXPECT_EQ(record["publicKey"], first);
    EXPECT_EQ(record["privateKey"].get<std::string>().size(), 44u);
}

TEST(DeviceIdentity, DerivesThePublicKeyFromTheSeedAlone) {
    IdentityFixture f;
    // Thirty-two bytes of value 7 make a seed of the right length.
    const Bytes seed(32, 7);
    f.secrets.put("device-identity", stored_record("ed25519-v1", seed));
    const auto expected = Ed25519KeyPair::from_seed(std::span<const std::uint8_t, 32>(seed.data(), 32));
    EXPECT_EQ(f.public_key(), base64_encode(expected.public_key()));
}

struct ReplacedCase {
    std::string stored;
    friend std::ostream& operator<<(std::ostream& os, const ReplacedCase& c) { return os << c.stored; }
};

class UnusableRecord : public ::testing::TestWithParam<ReplacedCase> {};

TEST_P(UnusableRecord, IsReplacedByANewKeyPair) {
    IdentityFixture f;
    f.secrets.put("device-identity", GetParam().stored);
    const auto key = f.public_key();
    ASSERT_EQ(key.size(), 44u) << key;
    // The stored text must have changed, proving the record was rewritten, and a second load must
    // give the same new key.
    EXPECT_NE(*f.secrets.get("device-identity"), GetParam().stored);
    EXPECT_EQ(f.public_key(), key);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnusableRecord,
    ::testing::Values(ReplacedCase{stored_record("ed25519-v2", Bytes(32, 1))},
                      ReplacedCase{stored_record("", Bytes(32, 1))}, ReplacedCase{"not json"},
                      ReplacedCase{R"({"algorithm":"ed25519-v1","privateKey":"AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE="})"},
                      ReplacedCase{R"({"algorithm":"ed25519-v1","publicKey":null,"privateKey":"AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE="})"},
                      ReplacedCase{"[]"}));

struct DamagedCase {
    std::string private_key;
    std::string error;
    friend std::ostream& operator<<(std::ostream& os, const DamagedCase& c) { return os << c.private_key; }
};

class DamagedKey : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedKey, FailsEveryUseAndStaysStored) {
    IdentityFixture f;
    const std::string record =
        R"({"algorithm":"ed25519-v1","publicKey":"","privateKey":")" + GetParam().private_key + R"("})";
    f.secrets.put("device-identity", record);
    EXPECT_EQ(f.public_key(), "error: " + GetParam().error);
    EXPECT_EQ(f.public_key(), "error: " + GetParam().error);
    // Two identical errors and an unchanged record show that a damaged key is never replaced.
    EXPECT_EQ(f.secrets.get("device-identity"), record);
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedKey,
                         ::testing::Values(DamagedCase{base64_encode(Bytes(31, 1)), "crypto: stored key wrong length"},
                                           DamagedCase{base64_encode(Bytes(33, 1)), "crypto: stored key wrong length"},
                                           DamagedCase{"", "crypto: stored key wrong length"},
                                           DamagedCase{"AQEB", "crypto: stored key wrong length"},
                                           DamagedCase{"AQE", "crypto: bad stored key: Invalid padding"},
                                           DamagedCase{"AQ E=", "crypto: bad stored key: Invalid symbol 32, offset 2."}));

TEST(DeviceIdentity, StoreFailuresAreReturned) {
    IdentityFixture f;
    // A failed read is returned before any key is made.
    f.secrets.fail("read", "device-identity", CoreError::keyring("Couldn't access platform secure storage: locked"));
    EXPECT_EQ(f.public_key(), "error: keyring: Couldn't access platform secure storage: locked");

    IdentityFixture g;
    g.secrets.fail("write", "device-identity", CoreError::keyring("Platform secure storage failure: full"));
    EXPECT_EQ(g.public_key(), "error: keyring: Platform secure storage failure: full");
    // A failed write leaves no entry behind.
    EXPECT_FALSE(g.secrets.get("device-identity"));
}

// Reads slowly, so that first uses on several threads overlap.
class SlowStore final : public platform::SecretStore {
public:
    Result<std::optional<std::string>> read(std::string_view account) override {
        auto result = inner.read(account);
        // Sleeping after the read widens the window in which several threads all see no entry.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return result;
    }
    Status write(std::string_view account, std::string_view value) override { return inner.write(account, value); }
    Status remove(std::string_view account) override { return inner.remove(account); }

    fake::FakeSecretStore inner;
};

TEST(DeviceIdentity, ConcurrentFirstUsesGiveOneKeyPair) {
    SlowStore secrets;
    EntryStore entries{secrets};
    DeviceIdentity identity{entries};
    constexpr int kThreads = 8;
    std::vector<std::string> keys(kThreads);
    // The latch releases all eight threads together so their first uses overlap.
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            auto pair = identity.load_or_create();
            keys[i] = pair ? base64_encode(pair.value().public_key()) : pair.error().message;
        });
    }
    for (auto& t : threads) t.join();
    for (const auto& key : keys) EXPECT_EQ(key, keys[0]);
    int writes = 0;
    for (const auto& call : secrets.inner.calls()) writes += call.op == "write";
    // Exactly one write shows that only one thread created a key and the others took it on their
    // read under the lock.
    EXPECT_EQ(writes, 1);
}

TEST(DeviceSign, SignsTheDecodedBytes) {
    IdentityFixture f;
    // The empty payload decodes to zero bytes, so signing an empty message is covered too.
    for (const std::string payload : {"", "aGVsbG8="}) {
        const auto signature = device_sign(f.identity, payload);
        ASSERT_TRUE(signature);
        const auto text = signature.value().get<std::string>();
        // 88 characters is the Base64 of a 64-byte Ed25519 signature.
        EXPECT_EQ(text.size(), 88u);
        const auto message = std::get<Bytes>(base64_decode(payload));
        const auto sig = std::get<Bytes>(base64_decode(text));
        const auto key = std::get<Bytes>(base64_decode(device_public_key(f.identity).value().get<std::string>()));
        EXPECT_TRUE(ed25519_verify(message, sig, key));
    }
}

TEST(DeviceSign, RefusesABadPayloadBeforeTouchingTheIdentity) {
    IdentityFixture f;
    // Each payload fails Base64 decoding.
    for (const std::string payload : {"%%%", "YQ", "YR=="}) {
        const auto signature = device_sign(f.identity, payload);
        ASSERT_FALSE(signature);
        EXPECT_EQ(signature.error().kind, ErrorKind::Crypto);
        EXPECT_EQ(signature.error().message.rfind("crypto: bad payload: ", 0), 0u) << signature.error().message;
    }
    // An untouched store shows the payload is refused before `load_or_create` runs.
    EXPECT_TRUE(f.secrets.calls().empty());
}

}  // namespace
}  // namespace quib::state
