/*
 * Authenticates relay requests signed with Ed25519. authenticate first requires all three
 * signature headers. It then decodes the key and the signature to their exact sizes and parses the
 * timestamp. It refuses a timestamp outside the clock window, and only after that verifies the
 * signature over signing_text of the path, the timestamp text and the body.
 * decode_signature_headers and signature_verifies expose the decoding and the verifying steps on
 * their own.
 */
#include "relay/auth.hpp"

#include <algorithm>
#include <charconv>

#include "core/common/base64.hpp"
#include "core/common/crypto.hpp"

namespace quib::relay_service {
namespace {

// Decimal whole seconds; 18 digits keep it inside 64 bits.
std::optional<std::int64_t> parse_timestamp(std::string_view text) {
    if (text.empty() || text.size() > 18) return std::nullopt;
    // Only ASCII digits pass, so a sign, space, point or exponent is refused; with at most 18
    // digits from_chars consumes everything without overflow, so its result needs no check.
    if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    std::int64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// A Base64 decode error or a wrong decoded length both give nullopt.
std::optional<Bytes> decode_exact(std::string_view text, std::size_t size) {
    auto decoded = base64_decode(text);
    auto* bytes = std::get_if<Bytes>(&decoded);
    if (bytes == nullptr || bytes->size() != size) return std::nullopt;
    return std::move(*bytes);
}

}  // namespace

std::variant<SignatureHeaders, AuthRefusal> decode_signature_headers(std::string_view pubkey_b64,
                                                                     std::string_view signature_b64) {
    auto pubkey = decode_exact(pubkey_b64, kEd25519PublicKeyBytes);
    if (!pubkey) return AuthRefusal{"bad public key"};
    auto signature = decode_exact(signature_b64, kEd25519SignatureBytes);
    if (!signature) return AuthRefusal{"bad signature"};
    return SignatureHeaders{std::move(*pubkey), std::move(*signature)};
}

bool signature_verifies(std::string_view signed_text, const SignatureHeaders& headers) {
    return ed25519_verify(as_bytes(signed_text), headers.signature, headers.pubkey);
}

std::variant<Authenticated, AuthRefusal> authenticate(const SignedRequest& request, std::int64_t now_s,
                                                      std::int64_t max_skew_s) {
    // Checks run in a fixed order (headers present, key, timestamp, signature decoding, window,
    // verification), so a request with several problems gets the first reason.
    if (!request.pubkey || !request.timestamp || !request.signature) return AuthRefusal{"missing signature headers"};

    auto pubkey = decode_exact(*request.pubkey, kEd25519PublicKeyBytes);
    if (!pubkey) return AuthRefusal{"bad public key"};
    // With now_s 1'700'000'000 and max_skew_s 300, timestamps 1'699'999'700 through 1'700'000'300
    // pass; both ends are inclusive.
    const auto timestamp = parse_timestamp(*request.timestamp);
    if (!timestamp) return AuthRefusal{"bad timestamp"};
    auto signature = decode_exact(*request.signature, kEd25519SignatureBytes);
    if (!signature) return AuthRefusal{"bad signature"};

    // Checked before the signature so that a replay outside the window costs no
    // verification; both answers are 401 either way.
    if (*timestamp > now_s + max_skew_s || *timestamp < now_s - max_skew_s) return AuthRefusal{"stale timestamp"};

    // The timestamp enters as the header text, so the signature covers exactly the digits sent.
    const auto text = signing_text(request.path, *request.timestamp, request.body);
    if (!signature_verifies(text, SignatureHeaders{std::move(*pubkey), std::move(*signature)})) {
        return AuthRefusal{"bad signature"};
    }
    // The identity is the public key header text as received, not the decoded bytes.
    return Authenticated{std::string(*request.pubkey)};
}

}  // namespace quib::relay_service
