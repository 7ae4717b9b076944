#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/common/relay_protocol.hpp"

namespace quib::relay_service {

// The headers that carry a request's signature, and what it covers: as the
// desktop's client writes them.
using relay_protocol::kPubkeyHeader;
using relay_protocol::kSignatureHeader;
using relay_protocol::kTimestampHeader;
using relay_protocol::signing_text;

struct SignedRequest {
    std::string_view path;
    std::string_view body;  // the bytes as received
    std::optional<std::string_view> pubkey;
    std::optional<std::string_view> timestamp;
    std::optional<std::string_view> signature;
};

struct Authenticated {
    std::string device;  // the X-Device-Pubkey text; the device's identity towards the store
};

struct AuthRefusal {
    std::string reason;  // a short text for the 401 answer
};

// The decoded X-Device-Pubkey and X-Signature of a request.
struct SignatureHeaders {
    std::vector<std::uint8_t> pubkey;
    std::vector<std::uint8_t> signature;
};

// Both header texts decoded as strict standard Base64 of exactly the key's and
// the signature's size, or why not.
std::variant<SignatureHeaders, AuthRefusal> decode_signature_headers(std::string_view pubkey_b64,
                                                                     std::string_view signature_b64);

// Whether the signature verifies over `signed_text` under the public key.
bool signature_verifies(std::string_view signed_text, const SignatureHeaders& headers);

// Accepts the request only if its signature verifies under its public key
// and its timestamp lies within max_skew_s seconds of now_s, either side.
std::variant<Authenticated, AuthRefusal> authenticate(const SignedRequest& request, std::int64_t now_s,
                                                      std::int64_t max_skew_s);

}  // namespace quib::relay_service
