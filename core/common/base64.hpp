#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quib {

using Bytes = std::vector<std::uint8_t>;

// Standard Base64 (RFC 4648 alphabet "+" and "/", "=" padding).
std::string base64_encode(std::span<const std::uint8_t> bytes);

// Strict reader: padding is required, and every text that base64_encode could
// not have produced (bad symbols, missing or misplaced "=", non-zero unused
// bits) is refused. The error is a short reason such as "Invalid padding".
struct Base64Error {
    std::string reason;
};
std::variant<Bytes, Base64Error> base64_decode(std::string_view text);

}  // namespace quib
