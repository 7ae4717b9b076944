/*
 * Builds the signed text by appending the POST line, path, timestamp and body hash, separated by
 * single newlines.
 */
#include "core/common/relay_protocol.hpp"

#include "core/common/crypto.hpp"

namespace quib::relay_protocol {

std::string signing_text(std::string_view path, std::string_view timestamp, std::string_view body) {
    std::string text = "POST\n";
    text.append(path).append("\n").append(timestamp).append("\n").append(sha256_hex(as_bytes(body)));
    return text;
}

}  // namespace quib::relay_protocol
