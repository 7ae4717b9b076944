/*
 * Implements the libsodium wrappers. random_bytes, from_seed, verification and both hashes first
 * call ensure_sodium, which initialises the library once even under concurrent first calls and
 * aborts on failure. sign needs no such call, since every pair stems from from_seed.
 * Ed25519KeyPair holds libsodium's 64-byte secret key, copies it on move while wiping the source,
 * and wipes its own on destruction.
 */
#include "core/common/crypto.hpp"

#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace quib {
namespace {

void ensure_sodium() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (sodium_init() < 0) {
            // Without the library there is no key and no random source to go on with.
            std::fputs("Error: libsodium could not be initialised\n", stderr);
            std::abort();
        }
    });
}

}  // namespace

void secure_zero(void* data, std::size_t size) { sodium_memzero(data, size); }

void random_bytes(std::span<std::uint8_t> out) {
    ensure_sodium();
    randombytes_buf(out.data(), out.size());
}

Ed25519KeyPair Ed25519KeyPair::from_seed(std::span<const std::uint8_t, kEd25519SeedBytes> seed) {
    ensure_sodium();
    Ed25519KeyPair pair;
    crypto_sign_seed_keypair(pair.public_key_.data(), pair.secret_key_.data(), seed.data());
    return pair;
}

Ed25519KeyPair Ed25519KeyPair::generate() {
    // The stack seed is wiped once the pair holds its own copy inside secret_key_.
    std::array<std::uint8_t, kEd25519SeedBytes> seed{};
    random_bytes(seed);
    auto pair = from_seed(seed);
    secure_zero(seed.data(), seed.size());
    return pair;
}

Ed25519KeyPair::Ed25519KeyPair(Ed25519KeyPair&& other) noexcept
    : public_key_(other.public_key_), secret_key_(other.secret_key_) {
    // Arrays cannot be handed over, so the secret is copied and the source's copy zeroed, leaving
    // one live secret; the public key stays in the source.
    secure_zero(other.secret_key_.data(), other.secret_key_.size());
}

Ed25519KeyPair& Ed25519KeyPair::operator=(Ed25519KeyPair&& other) noexcept {
    // Without this check a self-move would zero the only copy of the secret.
    if (this != &other) {
        public_key_ = other.public_key_;
        secret_key_ = other.secret_key_;
        secure_zero(other.secret_key_.data(), other.secret_key_.size());
    }
    return *this;
}

Ed25519KeyPair::~Ed25519KeyPair() { secure_zero(secret_key_.data(), secret_key_.size()); }

Ed25519Signature Ed25519KeyPair::sign(std::span<const std::uint8_t> message) const {
    Ed25519Signature signature{};
    crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(), secret_key_.data());
    return signature;
}

bool ed25519_verify(std::span<const std::uint8_t> message, std::span<const std::uint8_t> signature,
                    std::span<const std::uint8_t> public_key) {
    ensure_sodium();
    // libsodium reads fixed lengths from these pointers, so spans of any other size are refused
    // here rather than passed on.
    if (signature.size() != crypto_sign_BYTES || public_key.size() != crypto_sign_PUBLICKEYBYTES) return false;
    return crypto_sign_verify_detached(signature.data(), message.data(), message.size(), public_key.data()) == 0;
}

std::array<std::uint8_t, 64> blake2b_512(std::span<const std::uint8_t> data) {
    ensure_sodium();
    std::array<std::uint8_t, 64> digest{};
    crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
    return digest;
}

std::string sha256_hex(std::span<const std::uint8_t> data) {
    ensure_sodium();
    std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), data.data(), data.size());
    // One extra char for the terminator sodium_bin2hex writes; the returned string keeps only the
    // 64 digits.
    std::array<char, crypto_hash_sha256_BYTES * 2 + 1> hex{};
    sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
    return std::string(hex.data(), crypto_hash_sha256_BYTES * 2);
}

}  // namespace quib
