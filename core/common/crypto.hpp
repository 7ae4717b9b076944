#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quib {

// Thin wrappers over libsodium. sodium_init runs once, on first use.

inline constexpr std::size_t kEd25519SeedBytes = 32;
inline constexpr std::size_t kEd25519PublicKeyBytes = 32;
inline constexpr std::size_t kEd25519SignatureBytes = 64;

using Ed25519PublicKey = std::array<std::uint8_t, kEd25519PublicKeyBytes>;
using Ed25519Signature = std::array<std::uint8_t, kEd25519SignatureBytes>;

// Overwrites memory with zeros in a way the compiler cannot drop.
void secure_zero(void* data, std::size_t size);

// Fills with bytes from the operating system's cryptographic random source.
void random_bytes(std::span<std::uint8_t> out);

// An Ed25519 signing key (RFC 8032, pure Ed25519). Holds the seed and the
// expanded secret key, both zeroed when the object goes away; it can be moved
// but not copied, so no stray copy of the secret outlives its use.
class Ed25519KeyPair {
public:
    static Ed25519KeyPair from_seed(std::span<const std::uint8_t, kEd25519SeedBytes> seed);
    static Ed25519KeyPair generate();

    Ed25519KeyPair(Ed25519KeyPair&& other) noexcept;
    Ed25519KeyPair& operator=(Ed25519KeyPair&& other) noexcept;
    Ed25519KeyPair(const Ed25519KeyPair&) = delete;
    Ed25519KeyPair& operator=(const Ed25519KeyPair&) = delete;
    ~Ed25519KeyPair();

    const Ed25519PublicKey& public_key() const { return public_key_; }
    std::span<const std::uint8_t, kEd25519SeedBytes> seed() const { return std::span<const std::uint8_t, kEd25519SeedBytes>(secret_key_.data(), kEd25519SeedBytes); }
    Ed25519Signature sign(std::span<const std::uint8_t> message) const;

private:
    Ed25519KeyPair() = default;
    Ed25519PublicKey public_key_{};
    std::array<std::uint8_t, 64> secret_key_{};  // libsodium layout: seed followed by the public key
};

bool ed25519_verify(std::span<const std::uint8_t> message, std::span<const std::uint8_t> signature,
                    std::span<const std::uint8_t> public_key);

// BLAKE2b with a 64-byte digest and no key.
std::array<std::uint8_t, 64> blake2b_512(std::span<const std::uint8_t> data);

// SHA-256 as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::span<const std::uint8_t> data);

inline std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace quib
