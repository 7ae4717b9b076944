#include <gtest/gtest.h>

#include <algorithm>

#include "core/common/crypto.hpp"
#include "tests/vectors/ed25519_vectors.hpp"

namespace quib {
namespace {

using test_vectors::from_hex;

TEST(Ed25519Wycheproof, AcceptsEveryValidSignatureAndRefusesEveryInvalidOne) {
    const auto cases = test_vectors::wycheproof_ed25519();
    ASSERT_EQ(cases.size(), 151u);
    for (const auto& c : cases) {
        EXPECT_EQ(ed25519_verify(c.message, c.signature, c.public_key), c.valid) << "case " << c.id << " (" << c.flags << ")";
    }
}

// The vectors hold public keys only. Four of their keys are RFC 8032's
// (section 7.1), whose secret seeds are published there: those keys must sign
// each of their messages to the vectors' signatures (pure Ed25519 is
// deterministic).
TEST(Ed25519Wycheproof, TheKnownSeedsSignToTheVectorsSignatures) {
    const auto cases = test_vectors::wycheproof_ed25519();
    std::size_t signed_cases = 0;
    for (const char* seed_hex : {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
                                 "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
                                 "c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
                                 "f5e5767cf153319517630f226876b86c8160cc583bc013744c6bf255f5cc0ee5"}) {
        auto seed = from_hex(seed_hex);
        const auto pair = Ed25519KeyPair::from_seed(std::span<const std::uint8_t, kEd25519SeedBytes>(seed.data(), kEd25519SeedBytes));
        const std::vector<std::uint8_t> public_key(pair.public_key().begin(), pair.public_key().end());
        std::size_t for_this_key = 0;
        for (const auto& c : cases) {
            if (!c.valid || c.public_key != public_key) continue;
            const auto signature = pair.sign(c.message);
            EXPECT_EQ(std::vector<std::uint8_t>(signature.begin(), signature.end()), c.signature) << "case " << c.id;
            ++for_this_key;
        }
        EXPECT_GT(for_this_key, 0u) << "no vector has the public key of seed " << seed_hex;
        signed_cases += for_this_key;
    }
    EXPECT_GE(signed_cases, 4u);
}

}  // namespace
}  // namespace quib
