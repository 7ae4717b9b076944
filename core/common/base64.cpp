/*
 * Writes bytes as standard padded Base64 and reads it back strictly. The writer packs three bytes
 * into 24 bits, emits four 6-bit symbols, and pads a one- or two-byte tail with "=". The reader
 * scans every symbol against a compile-time reverse table, checks length and padding count, then
 * decodes groups of four, refusing non-zero bits under the padding.
 */
#include "core/common/base64.hpp"

#include <array>

namespace quib {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every byte value maps to -1 except the 64 alphabet symbols, which map to their 6-bit value;
// indexing by unsigned char keeps bytes above 127 inside the table.
constexpr std::array<std::int8_t, 256> make_reverse_table() {
    std::array<std::int8_t, 256> table{};
    for (auto& entry : table) entry = -1;
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}
constexpr auto kReverse = make_reverse_table();

Base64Error invalid_symbol(unsigned char symbol, std::size_t offset) {
    return {"Invalid symbol " + std::to_string(symbol) + ", offset " + std::to_string(offset) + "."};
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += kAlphabet[n & 63];
    }
    const std::size_t rest = bytes.size() - i;
    // One byte fills 8 of the 12 bits in two symbols, the last four bits zero, so "f" becomes
    // "Zg==".
    if (rest == 1) {
        const std::uint32_t n = bytes[i] << 16;
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        const std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += '=';
    }
    return out;
}

std::variant<Bytes, Base64Error> base64_decode(std::string_view text) {
    // Symbols are checked first so that a stray character is named even when
    // the length is also wrong.
    std::size_t padding = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '=') {
            ++padding;
            continue;
        }
        // Once an "=" has been seen any later symbol is refused, so padding can only end the text;
        // "Zm=v" fails at offset 3.
        if (kReverse[c] < 0 || padding > 0) return invalid_symbol(c, i);
    }
    // "====" passes the scan but holds four "=". With the length a multiple of four and at most
    // two trailing "=", all padding lies in the last group, which is why pad_here applies only
    // there.
    if (text.size() % 4 != 0 || padding > 2) return Base64Error{"Invalid padding"};

    Bytes out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        const std::size_t pad_here = last ? padding : 0;
        std::uint32_t n = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            n = (n << 6) | (c == '=' ? 0u : static_cast<std::uint32_t>(kReverse[c]));
        }
        out.push_back(static_cast<std::uint8_t>(n >> 16));
        if (pad_here < 2) out.push_back(static_cast<std::uint8_t>(n >> 8));
        if (pad_here < 1) out.push_back(static_cast<std::uint8_t>(n));
        // Canonical form: the bits that the padding leaves unused must be zero.
        const std::uint32_t unused_mask = pad_here == 2 ? 0xFFFFu : pad_here == 1 ? 0xFFu : 0u;
        if ((n & unused_mask) != 0) {
            // The offset names the last symbol before the padding, which carries the unused bits:
            // for "Zh==" it is 0 + 3 - 2 = 1.
            const std::size_t offset = i + 3 - pad_here;
            return Base64Error{"Invalid last symbol " + std::to_string(static_cast<unsigned char>(text[offset])) +
                               ", offset " + std::to_string(offset) + "."};
        }
    }
    return out;
}

}  // namespace quib
