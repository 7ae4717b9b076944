#include <gtest/gtest.h>

#include <string>

#include "core/common/base64.hpp"
#include "relay/auth.hpp"
#include "tests/vectors/ed25519_vectors.hpp"

namespace quib::relay_service {
namespace {

// Every case as a request would carry it: key and signature in the headers'
// Base64, the message as the signed text. A truncated or padded signature is
// refused already by its size.
TEST(SignatureCheckWycheproof, AcceptsEveryValidSignatureAndRefusesEveryInvalidOne) {
    const auto cases = test_vectors::wycheproof_ed25519();
    ASSERT_EQ(cases.size(), 151u);
    for (const auto& c : cases) {
        SCOPED_TRACE("case " + std::to_string(c.id) + " (" + c.flags + ")");
        const auto headers = decode_signature_headers(base64_encode(c.public_key), base64_encode(c.signature));
        const std::string text(c.message.begin(), c.message.end());
        const bool accepted =
            std::holds_alternative<SignatureHeaders>(headers) && signature_verifies(text, std::get<SignatureHeaders>(headers));
        EXPECT_EQ(accepted, c.valid);
    }
}

}  // namespace
}  // namespace quib::relay_service
