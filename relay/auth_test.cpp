/*
 * Tests authenticate and signing_text. The first test pins the exact signing text. A table then
 * builds requests signed by one key pair and changes a single header, the path or the body,
 * expecting acceptance or a given refusal reason. Request owns the strings a SignedRequest views,
 * so each case edits them freely before viewing, and signed_at builds the correctly signed
 * starting point. A second table puts malformed header texts into a good request to reach each
 * decoding and parsing refusal.
 */
#include "relay/auth.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "core/common/base64.hpp"
#include "core/common/crypto.hpp"

namespace quib::relay_service {
namespace {

// The window cases sit exactly on kNow ± kSkew and one second past it.
constexpr std::int64_t kNow = 1'700'000'000;
constexpr std::int64_t kSkew = 300;
const std::string kPath = "/relay/send";
const std::string kBody = R"({"frame":"abc","mailboxId":"m1"})";

// Pins the exact text a client must sign for an empty body, so any change to signing_text shows up
// here.
TEST(SigningText, IsFourLinesWithoutAFinalNewline) {
    EXPECT_EQ(signing_text("/clip/list", "1700000000", ""),
              "POST\n/clip/list\n1700000000\ne3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// Owns the texts a SignedRequest points into, so a case can change any of them.
struct Request {
    std::string path = kPath;
    std::string body = kBody;
    std::optional<std::string> pubkey, timestamp, signature;

    SignedRequest view() const {
        // An absent header stays nullopt rather than an empty view; the views point into this
        // Request, which must outlive the returned SignedRequest.
        auto opt = [](const std::optional<std::string>& s) -> std::optional<std::string_view> {
            if (!s) return std::nullopt;
            return std::string_view(*s);
        };
        return {path, body, opt(pubkey), opt(timestamp), opt(signature)};
    }
};

// Fresh key pairs for each test; other supplies the mismatched signature or key.
struct Keys {
    Ed25519KeyPair signer = Ed25519KeyPair::generate();
    Ed25519KeyPair other = Ed25519KeyPair::generate();
};

// Signs the same signing_text that authenticate rebuilds, using the std::to_string form of ts, and
// Base64-encodes the signature as the header carries it.
std::string sign(const Ed25519KeyPair& key, const std::string& path, std::int64_t ts, const std::string& body) {
    return base64_encode(key.sign(as_bytes(signing_text(path, std::to_string(ts), body))));
}

// A request correctly signed by `key` at time ts.
Request signed_at(const Ed25519KeyPair& key, std::int64_t ts, const std::string& path = kPath,
                  const std::string& body = kBody) {
    Request r;
    r.path = path;
    r.body = body;
    r.pubkey = base64_encode(key.public_key());
    r.timestamp = std::to_string(ts);
    r.signature = sign(key, path, ts, body);
    return r;
}

TEST(Authenticate, AcceptsOnlyAnUntouchedSignatureWithinTheClockWindow) {
    const Keys keys;
    struct Case {
        const char* name;
        std::function<Request(const Keys&)> make;
        const char* refusal;  // nullptr: accepted
    };
    const Case cases[] = {
        {"valid", [](const Keys& k) { return signed_at(k.signer, kNow); }, nullptr},
        {"empty body", [](const Keys& k) { return signed_at(k.signer, kNow, "/clip/list", ""); }, nullptr},
        {"signature by another key",
         [](const Keys& k) {
             // Key, timestamp and sizes are all good, so only verification can refuse this.
             auto r = signed_at(k.signer, kNow);
             r.signature = sign(k.other, kPath, kNow, kBody);
             return r;
         },
         "bad signature"},
        {"another device's key on the signature",
         [](const Keys& k) {
             // The other key decodes fine, so the refusal again comes from verification.
             auto r = signed_at(k.signer, kNow);
             r.pubkey = base64_encode(k.other.public_key());
             return r;
         },
         "bad signature"},
        {"another path under the same signature",
         [](const Keys& k) {
             auto r = signed_at(k.signer, kNow);
             r.path = "/relay/close";
             return r;
         },
         "bad signature"},
        {"another body under the same signature",
         [](const Keys& k) {
             auto r = signed_at(k.signer, kNow);
             r.body = R"({"frame":"abd","mailboxId":"m1"})";
             return r;
         },
         "bad signature"},
        {"same body with a trailing space",
         [](const Keys& k) {
             // One extra byte changes the signed text.
             auto r = signed_at(k.signer, kNow);
             r.body += " ";
             return r;
         },
         "bad signature"},
        {"another timestamp under the same signature",
         [](const Keys& k) {
             // kNow + 1 lies inside the window, so the refusal comes from verification, not
             // staleness.
             auto r = signed_at(k.signer, kNow);
             r.timestamp = std::to_string(kNow + 1);
             return r;
         },
         "bad signature"},
        {"300 s behind", [](const Keys& k) { return signed_at(k.signer, kNow - kSkew); }, nullptr},
        {"301 s behind", [](const Keys& k) { return signed_at(k.signer, kNow - kSkew - 1); }, "stale timestamp"},
        {"300 s ahead", [](const Keys& k) { return signed_at(k.signer, kNow + kSkew); }, nullptr},
        {"301 s ahead", [](const Keys& k) { return signed_at(k.signer, kNow + kSkew + 1); }, "stale timestamp"},
        {"timestamp 0", [](const Keys& k) { return signed_at(k.signer, 0); }, "stale timestamp"},
        {"no public key",
         [](const Keys& k) {
             // Dropping any one header gives the same reason, before any decoding.
             auto r = signed_at(k.signer, kNow);
             r.pubkey.reset();
             return r;
         },
         "missing signature headers"},
        {"no timestamp",
         [](const Keys& k) {
             auto r = signed_at(k.signer, kNow);
             r.timestamp.reset();
             return r;
         },
         "missing signature headers"},
        {"no signature",
         [](const Keys& k) {
             auto r = signed_at(k.signer, kNow);
             r.signature.reset();
             return r;
         },
         "missing signature headers"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto request = c.make(keys);
        const auto result = authenticate(request.view(), kNow, kSkew);
        if (c.refusal == nullptr) {
            // On acceptance the device is the pubkey text exactly as sent.
            ASSERT_TRUE(std::holds_alternative<Authenticated>(result)) << std::get<AuthRefusal>(result).reason;
            EXPECT_EQ(std::get<Authenticated>(result).device, *request.pubkey);
        } else {
            ASSERT_TRUE(std::holds_alternative<AuthRefusal>(result));
            EXPECT_EQ(std::get<AuthRefusal>(result).reason, c.refusal);
        }
    }
}

TEST(Authenticate, RefusesMalformedHeaders) {
    const Keys keys;
    const auto good = signed_at(keys.signer, kNow);
    // Valid Base64, but one byte short of the key and signature sizes.
    const std::string short_key = base64_encode(Bytes(31, 7));
    const std::string short_signature = base64_encode(Bytes(63, 7));
    struct Case {
        std::optional<std::string> pubkey, timestamp, signature;
        const char* refusal;
    };
    // The 22-digit timestamp exceeds the 18-digit limit, and '%%%%' and '' fail signature
    // decoding. Each case keeps the other headers good so the named check is the one that refuses.
    const Case cases[] = {
        {"not base64!", good.timestamp, good.signature, "bad public key"},
        {short_key, good.timestamp, good.signature, "bad public key"},
        {good.pubkey->substr(0, 43), good.timestamp, good.signature, "bad public key"},  // padding dropped
        {good.pubkey, "", good.signature, "bad timestamp"},
        {good.pubkey, "-" + *good.timestamp, good.signature, "bad timestamp"},
        {good.pubkey, "+" + *good.timestamp, good.signature, "bad timestamp"},
        {good.pubkey, *good.timestamp + ".0", good.signature, "bad timestamp"},
        {good.pubkey, " " + *good.timestamp, good.signature, "bad timestamp"},
        {good.pubkey, "1e9", good.signature, "bad timestamp"},
        {good.pubkey, "9999999999999999999999", good.signature, "bad timestamp"},
        {good.pubkey, good.timestamp, short_signature, "bad signature"},
        {good.pubkey, good.timestamp, "%%%%", "bad signature"},
        {good.pubkey, good.timestamp, "", "bad signature"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refusal + std::string(": ") + c.pubkey.value_or("-") + " / " + c.timestamp.value_or("-") +
                     " / " + c.signature.value_or("-"));
        // Copying good keeps its path and body, so only the headers differ.
        Request r = good;
        r.pubkey = c.pubkey;
        r.timestamp = c.timestamp;
        r.signature = c.signature;
        const auto result = authenticate(r.view(), kNow, kSkew);
        ASSERT_TRUE(std::holds_alternative<AuthRefusal>(result));
        EXPECT_EQ(std::get<AuthRefusal>(result).reason, c.refusal);
    }
}

}  // namespace
}  // namespace quib::relay_service
