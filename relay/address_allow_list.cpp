/*
 * Parses a comma-separated list of IPv4 and IPv6 addresses or CIDR ranges into byte ranges, and
 * tests peer addresses against them. Both forms of allows reduce the peer to a family flag and raw
 * network-order bytes. They then hand these to allows_bytes, which first unwraps IPv4-mapped IPv6
 * addresses and compares prefixes only within one family.
 */
#include "relay/address_allow_list.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <charconv>
#include <cstring>

namespace quib::relay_service {
namespace {

bool parse_address(const std::string& text, bool& v6, std::array<std::uint8_t, 16>& bytes) {
    // Zeroing first leaves the twelve bytes after an IPv4 address at zero. They are never
    // compared, because an IPv4 prefix is at most 32 bits.
    bytes.fill(0);
    if (inet_pton(AF_INET, text.c_str(), bytes.data()) == 1) {
        v6 = false;
        return true;
    }
    if (inet_pton(AF_INET6, text.c_str(), bytes.data()) == 1) {
        v6 = true;
        return true;
    }
    return false;
}

bool same_prefix(const std::uint8_t* a, const std::uint8_t* b, int prefix) {
    const int whole = prefix / 8;
    if (std::memcmp(a, b, static_cast<std::size_t>(whole)) != 0) return false;
    const int rest = prefix % 8;
    if (rest == 0) return true;
    const auto mask = static_cast<std::uint8_t>(0xff << (8 - rest));
    return (a[whole] & mask) == (b[whole] & mask);
}

// The first twelve bytes of an IPv4-mapped IPv6 address.
constexpr std::uint8_t kV4MappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

}  // namespace

std::optional<AddressAllowList> AddressAllowList::parse(std::string_view text) {
    AddressAllowList list;
    while (!text.empty()) {
        const auto comma = text.find(',');
        const auto entry = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        // A leading comma or an empty middle entry passes this check and then fails in
        // parse_address, because the empty text is not an address.
        if (comma != std::string_view::npos && text.empty()) return std::nullopt;  // a trailing comma

        Range range;
        const auto slash = entry.find('/');
        // Spaces are not stripped, so an entry with a space fails here.
        if (!parse_address(std::string(entry.substr(0, slash)), range.v6, range.bytes)) return std::nullopt;
        // A bare address is a full-length range: /32 or /128.
        const int bits = range.v6 ? 128 : 32;
        range.prefix = bits;
        if (slash != std::string_view::npos) {
            const auto digits = entry.substr(slash + 1);
            int prefix = -1;
            const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), prefix);
            // from_chars accepts a leading minus, so -1 is parsed and then refused by the range
            // check. An empty suffix, a non-numeric suffix and trailing characters are refused
            // too.
            if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || prefix < 0 ||
                prefix > bits)
                return std::nullopt;
            range.prefix = prefix;
        }
        list.ranges_.push_back(range);
    }
    // Empty text yields no ranges and is refused.
    if (list.ranges_.empty()) return std::nullopt;
    return list;
}

// The literal is a valid list, so dereferencing the parsed result holds.
AddressAllowList AddressAllowList::loopback() { return *parse("127.0.0.0/8,::1"); }

bool AddressAllowList::allows_bytes(bool v6, const std::uint8_t* bytes) const {
    if (v6 && std::memcmp(bytes, kV4MappedPrefix, sizeof kV4MappedPrefix) == 0) {
        v6 = false;
        bytes += sizeof kV4MappedPrefix;
    }
    for (const auto& range : ranges_) {
        if (range.v6 == v6 && same_prefix(range.bytes.data(), bytes, range.prefix)) return true;
    }
    return false;
}

bool AddressAllowList::allows(const sockaddr* peer) const {
    if (peer == nullptr) return false;
    if (peer->sa_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(peer);
        // sin_addr holds the four bytes in network order, the same layout inet_pton writes for the
        // listed ranges.
        return allows_bytes(false, reinterpret_cast<const std::uint8_t*>(&in->sin_addr));
    }
    if (peer->sa_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(peer);
        return allows_bytes(true, in6->sin6_addr.s6_addr);
    }
    // Any other address family is refused.
    return false;
}

bool AddressAllowList::allows(std::string_view address) const {
    bool v6 = false;
    std::array<std::uint8_t, 16> bytes{};
    // Text that is not an address is denied, not treated as an error.
    return parse_address(std::string(address), v6, bytes) && allows_bytes(v6, bytes.data());
}

}  // namespace quib::relay_service
