/*
 * Parses minisign public keys and signature files into fixed-size fields and verifies a file
 * against them with Ed25519. Texts are split into lines, and each Base64 field is decoded and held
 * to an exact byte count before any bytes are copied out, so the fixed offsets stay in range.
 * Every failure comes back as a short text. A separate helper finds NAME:VALUE fields in a trusted
 * comment.
 */
#include "core/desktop/minisign.hpp"

#include <algorithm>
#include <vector>

#include "core/common/base64.hpp"
#include "core/common/crypto.hpp"

namespace quib::desktop {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

// The text's lines without their line ends ("\n" or "\r\n"); a last line
// without an end counts, an empty text after the last end does not.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Stripping the carriage return lets files with CRLF line ends parse the same as LF ones.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        // For "a\nb" this yields "a" and "b"; for "a\n" it yields only "a", since the loop ends
        // once the text is empty.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Decodes one Base64 field and demands exactly `size` bytes, so callers can index fixed offsets
// without checks. The error text names the field through `what`.
std::variant<Bytes, std::string> decode(std::string_view text, std::size_t size, std::string_view what) {
    auto decoded = base64_decode(text);
    if (auto* error = std::get_if<Base64Error>(&decoded)) return std::string(what) + " is not Base64: " + error->reason;
    auto& bytes = std::get<Bytes>(decoded);
    if (bytes.size() != size) return std::string(what) + " has the wrong length";
    return std::move(bytes);
}

// Copies N bytes from offset `from`. Callers rely on decode's exact length, for example 2 + 8 + 32
// = 42 for a key.
template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& out, const Bytes& bytes, std::size_t from) {
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(from), N, out.begin());
}

// Key payload layout: 2 algorithm bytes, the 8-byte key id at offset 2, and the 32-byte key at
// offset 10.
MinisignRead<MinisignPublicKey> read_key_line(std::string_view line) {
    auto decoded = decode(line, 42, "the public key");
    if (auto* error = std::get_if<std::string>(&decoded)) return *error;
    const auto& bytes = std::get<Bytes>(decoded);
    // Keys accept only "Ed", while signatures also accept the prehashed "ED".
    if (bytes[0] != 'E' || bytes[1] != 'd') return std::string("the public key is not an Ed25519 key");
    MinisignPublicKey key;
    copy_into(key.key_id, bytes, 2);
    copy_into(key.key, bytes, 10);
    return key;
}

}  // namespace

MinisignRead<MinisignPublicKey> read_minisign_public_key(std::string_view text) {
    // The embedded form: the whole two-line text in Base64.
    std::string embedded;
    // When the whole text decodes and starts with the untrusted prefix, it is the embedded form
    // and the decoded text is parsed instead. A bare key line also decodes, but not to that
    // prefix, so it stays as given. `embedded` lives outside the if because `text` then views it.
    if (auto decoded = base64_decode(text); auto* bytes = std::get_if<Bytes>(&decoded)) {
        embedded.assign(bytes->begin(), bytes->end());
        if (embedded.starts_with(kUntrusted)) text = embedded;
    }
    const auto lines = lines_of(text);
    // A single line is taken as the bare key line; two lines must start with the untrusted
    // comment.
    if (lines.size() == 1) return read_key_line(lines[0]);
    if (lines.size() == 2 && lines[0].starts_with(kUntrusted)) return read_key_line(lines[1]);
    return std::string("the public key is not in minisign's format");
}

MinisignRead<MinisignSignature> read_minisign_signature(std::string_view text) {
    const auto lines = lines_of(text);
    // Exactly four lines are required; a final line end does not add a fifth, empty line.
    if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
        return std::string("the signature is not in minisign's format");
    }
    // Signature payload layout: 2 algorithm bytes, the 8-byte key id at offset 2, and the 64-byte
    // signature at offset 10.
    auto decoded = decode(lines[1], 74, "the signature");
    if (auto* error = std::get_if<std::string>(&decoded)) return *error;
    const auto& bytes = std::get<Bytes>(decoded);
    MinisignSignature signature;
    if (bytes[0] == 'E' && bytes[1] == 'd') {
        signature.prehashed = false;
    } else if (bytes[0] == 'E' && bytes[1] == 'D') {
        signature.prehashed = true;
    } else {
        return std::string("the signature algorithm is unknown");
    }
    copy_into(signature.key_id, bytes, 2);
    copy_into(signature.signature, bytes, 10);
    // The comment is the third line after its prefix, already without a line end, so it never
    // holds a newline.
    signature.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
    auto global = decode(lines[3], 64, "the global signature");
    if (auto* error = std::get_if<std::string>(&global)) return *error;
    copy_into(signature.global_signature, std::get<Bytes>(global), 0);
    return signature;
}

std::variant<std::monostate, std::string> verify_minisign(const MinisignPublicKey& key,
                                                          const MinisignSignature& signature,
                                                          std::span<const std::uint8_t> file) {
    // The key id is compared first, so a signature from another key gets its own message before
    // any Ed25519 work.
    if (signature.key_id != key.key_id) return std::string("the package is signed by another key");
    // For "ED", the 64-byte BLAKE2b hash of the file is what was signed, not the file.
    const bool file_signed = signature.prehashed ? ed25519_verify(blake2b_512(file), signature.signature, key.key)
                                                 : ed25519_verify(file, signature.signature, key.key);
    if (!file_signed) return std::string("the package does not match its signature");
    // The global signature covers the file's signature followed by the trusted comment.
    std::vector<std::uint8_t> bound(signature.signature.begin(), signature.signature.end());
    // The global signature covers 64 signature bytes followed by the comment bytes, so editing
    // either the comment or the signature breaks it.
    bound.insert(bound.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (!ed25519_verify(bound, signature.global_signature, key.key)) {
        return std::string("the signature's trusted comment has been altered");
    }
    return std::monostate{};
}

// Walks tokens separated by spaces or tabs and returns the value of the first token that starts
// with "name:". For example, "a:1 version:2" with name "version" gives "2", while "subversion:2"
// gives nothing because the prefix must open the token.
std::string trusted_comment_field(std::string_view comment, std::string_view name) {
    const std::string prefix = std::string(name) + ":";
    while (!comment.empty()) {
        const auto start = comment.find_first_not_of(" \t");
        if (start == std::string_view::npos) break;
        comment.remove_prefix(start);
        const auto end = comment.find_first_of(" \t");
        const std::string_view field = comment.substr(0, end);
        if (field.starts_with(prefix)) return std::string(field.substr(prefix.size()));
        if (end == std::string_view::npos) break;
        // Only the token is dropped here; the separators before the next token are skipped at the
        // top of the loop.
        comment.remove_prefix(end);
    }
    return {};
}

}  // namespace quib::desktop
