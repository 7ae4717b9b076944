#include "relay/redis_address.hpp"

#include <charconv>

namespace quib::relay_service {
namespace {

// Accepts only non-empty decimal digits that fit in uint64_t; a sign, a space or any trailing
// character gives nothing.
std::optional<std::uint64_t> number(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<RedisAddress> parse_redis_url(std::string_view url) {
    constexpr std::string_view scheme = "redis://";
    if (!url.starts_with(scheme)) return std::nullopt;
    url.remove_prefix(scheme.size());
    RedisAddress address;
    if (const auto slash = url.find('/'); slash != std::string_view::npos) {
        const auto db = number(url.substr(slash + 1));
        // A slash with nothing after it fails because number refuses empty text; "/16" fails the
        // bound of 15.
        if (!db || *db > 15) return std::nullopt;
        address.db = static_cast<int>(*db);
        url = url.substr(0, slash);
    }
    // The last colon is used so that "[::1]:6380" splits into "[::1]" and "6380"; a leading colon
    // leaves no host.
    const auto colon = url.rfind(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    auto host = url.substr(0, colon);
    if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
    const auto port = number(url.substr(colon + 1));
    // An empty host, which covers "[]", is refused, as are port 0 and ports above 65535.
    if (host.empty() || !port || *port == 0 || *port > 65535) return std::nullopt;
    address.host = std::string(host);
    address.port = static_cast<std::uint16_t>(*port);
    return address;
}

}  // namespace quib::relay_service
