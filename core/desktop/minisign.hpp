#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace quib::desktop {

// Release signatures in minisign's format: a public key (two lines: an
// untrusted comment, then Base64 of "Ed", the 8-byte key id and the Ed25519
// key) and a signature file (untrusted comment; Base64 of the algorithm, the
// key id and the signature; "trusted comment: " and its text; Base64 of the
// global signature over the signature and the trusted comment).

struct MinisignPublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
    // "ED": the signature covers the BLAKE2b-512 hash of the file; "Ed": the file itself.
    bool prehashed = false;
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature{};
};

// Failures are short texts for the updater's log.
template <typename T>
using MinisignRead = std::variant<T, std::string>;

// The public-key text as minisign writes it (the comment line may be left
// out), or the same text in standard Base64 as the program embeds it.
MinisignRead<MinisignPublicKey> read_minisign_public_key(std::string_view text);
MinisignRead<MinisignSignature> read_minisign_signature(std::string_view text);

// Checks, in order: the key id, the signature over the file, and the global
// signature that binds the trusted comment to it. Answers the refusal, or
// nothing when every check holds.
std::variant<std::monostate, std::string> verify_minisign(const MinisignPublicKey& key,
                                                          const MinisignSignature& signature,
                                                          std::span<const std::uint8_t> file);

// A field "NAME:VALUE" of a trusted comment, fields being separated by tabs
// or spaces; empty when the field is missing.
std::string trusted_comment_field(std::string_view comment, std::string_view name);

}  // namespace quib::desktop
