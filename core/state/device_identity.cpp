/*
 * Loads the device's Ed25519 key pair from its entry, or makes, stores and returns a new one when
 * the record is missing or unusable. Stored text goes through the parser to `use_stored`, which
 * decodes the Base64 seed and rebuilds the pair from it. Each copy of secret text is wiped with
 * `secure_zero` once it has been used. Creation happens under `creation_`, and the entry is read
 * again there before anything is written.
 */
#include "core/state/device_identity.hpp"

#include "core/common/base64.hpp"
#include "core/common/json.hpp"

namespace quib::state {
namespace {

// Wipes the bytes in place; the string keeps its length.
void zero(std::string& text) { secure_zero(text.data(), text.size()); }

struct StoredKey {
    std::string algorithm;
    std::string private_key;  // Base64 of the seed
    // Wipes the Base64 seed whenever a parsed record is destroyed, including the one held in an
    // optional.
    ~StoredKey() { zero(private_key); }
};

// All three members must be texts; the public key is not used, it is always
// derived again from the seed.
std::optional<StoredKey> parse_stored_identity(const std::string& text) {
    // Duplicate members make the read fail, so such a record counts as unusable and is replaced.
    auto read = read_json(text, /*refuse_duplicates=*/true);
    Json* value = read ? &read.value() : nullptr;
    if (value == nullptr || !value->is_object()) return std::nullopt;
    std::optional<StoredKey> result;
    const auto algorithm = value->find("algorithm");
    const auto public_key = value->find("publicKey");
    const auto private_key = value->find("privateKey");
    if (algorithm != value->end() && algorithm->is_string() && public_key != value->end() && public_key->is_string() &&
        private_key != value->end() && private_key->is_string()) {
        result.emplace();
        result->algorithm = algorithm->get<std::string>();
        result->private_key = private_key->get<std::string>();
    }
    // The parsed JSON's copy of the Base64 seed is wiped whether or not the record was accepted.
    if (private_key != value->end() && private_key->is_string()) zero(private_key->get_ref<std::string&>());
    return result;
}

}  // namespace

std::optional<Result<Ed25519KeyPair>> DeviceIdentity::use_stored(std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const auto stored = parse_stored_identity(*text);
    // The caller's text is wiped right after parsing, so the plain record does not outlive this
    // call.
    zero(*text);
    // No entry, a malformed record or another algorithm all give no value, which makes the caller
    // create a new key.
    if (!stored || stored->algorithm != kIdentityAlgorithm) return std::nullopt;

    auto decoded = base64_decode(stored->private_key);
    // A Base64 error comes back as a crypto error instead of no value, so the damaged record stays
    // stored rather than being replaced.
    if (auto* error = std::get_if<Base64Error>(&decoded)) {
        return Result<Ed25519KeyPair>(CoreError::crypto("bad stored key: " + error->reason));
    }
    auto& seed = std::get<Bytes>(decoded);
    std::optional<Result<Ed25519KeyPair>> result;
    // For example, an empty key or 31 or 33 decoded bytes give the wrong-length error.
    if (seed.size() != kEd25519SeedBytes) {
        result.emplace(CoreError::crypto("stored key wrong length"));
    } else {
        result.emplace(Ed25519KeyPair::from_seed(std::span<const std::uint8_t, kEd25519SeedBytes>(seed.data(), kEd25519SeedBytes)));
    }
    // The decoded seed is wiped on both the error and the success path.
    secure_zero(seed.data(), seed.size());
    return result;
}

Result<Ed25519KeyPair> DeviceIdentity::load_or_create() {
    {
        auto read = entries_.read_entry(kDeviceIdentityEntry);
        // A store error, such as a value that is not UTF-8, is passed on and nothing is written.
        if (!read) return read.error();
        if (auto stored = use_stored(read.value())) return std::move(*stored);
    }

    // Creation is serialised and the entry read again under the lock, so a
    // second thread that also found no key takes the one the first created.
    std::lock_guard lock(creation_);
    auto read = entries_.read_entry(kDeviceIdentityEntry);
    if (!read) return read.error();
    if (auto stored = use_stored(read.value())) return std::move(*stored);

    auto pair = Ed25519KeyPair::generate();
    std::string public_b64 = base64_encode(pair.public_key());
    std::string private_b64 = base64_encode(pair.seed());
    OrderedJson record;
    record["algorithm"] = kIdentityAlgorithm;
    record["publicKey"] = public_b64;
    record["privateKey"] = private_b64;
    zero(private_b64);
    auto text = write_json_fixed_order(record).value();  // ASCII only: cannot fail
    zero(record["privateKey"].get_ref<std::string&>());
    const auto written = entries_.write_entry(kDeviceIdentityEntry, text);
    zero(text);
    // After a failed write the new pair is not kept, so the next call generates another.
    if (!written) return written.error();
    return pair;
}

}  // namespace quib::state
