// Release keys and signatures in minisign's format, whatever the endpoint or
// the build sends. Reading fails only with a text; a key reads the same from
// its two-line text and from that text in Base64; a signature read has a trusted
// comment of one line; checking any signature against any file answers a
// verdict.
//
// The first byte picks what the rest is: even, a public key's text; odd, a
// signature's four lines followed by the signed file's bytes.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "core/common/base64.hpp"
#include "core/common/crypto.hpp"
#include "core/desktop/minisign.hpp"
#include "tests/fuzz/fuzz_check.hpp"

namespace {

using namespace quib::desktop;

// Where the fourth line ends, or the text's end.
std::size_t after_four_lines(std::string_view text) {
    std::size_t at = 0;
    for (int line = 0; line < 4; ++line) {
        const auto end = text.find('\n', at);
        if (end == std::string_view::npos) return text.size();
        at = end + 1;
    }
    return at;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] % 2 == 0) {
        const auto key = read_minisign_public_key(rest);
        const auto* read = std::get_if<MinisignPublicKey>(&key);
        if (read != nullptr && rest.starts_with("untrusted comment: ")) {
            const auto embedded = read_minisign_public_key(quib::base64_encode(quib::as_bytes(rest)));
            const auto* again = std::get_if<MinisignPublicKey>(&embedded);
            FUZZ_REQUIRE(again != nullptr && again->key == read->key && again->key_id == read->key_id);
        }
        if (read == nullptr) FUZZ_REQUIRE(!std::get<std::string>(key).empty());
        return 0;
    }

    const auto split = after_four_lines(rest);
    const auto signature = read_minisign_signature(rest.substr(0, split));
    const auto* read = std::get_if<MinisignSignature>(&signature);
    if (read == nullptr) {
        FUZZ_REQUIRE(!std::get<std::string>(signature).empty());
        return 0;
    }
    FUZZ_REQUIRE(read->trusted_comment.find('\n') == std::string::npos);
    (void)trusted_comment_field(read->trusted_comment, "file");
    MinisignPublicKey key;
    key.key_id = read->key_id;
    const auto verdict = verify_minisign(key, *read, quib::as_bytes(rest.substr(split)));
    if (const auto* refusal = std::get_if<std::string>(&verdict)) FUZZ_REQUIRE(!refusal->empty());
    return 0;
}
