/*
 * Turns a listen option into host and port, tells loopback hosts apart, and brackets IPv6 hosts
 * for URLs.
 */
#include "relay/listen_address.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <charconv>
#include <strings.h>

namespace quib::relay_service {

std::optional<ListenAddress> parse_listen_address(std::string_view text) {
    // The last colon splits, so "[::1]:8080" gives host "[::1]" and port "8080"; an unbracketed
    // host that still holds a colon is refused below.
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    auto host = text.substr(0, colon);
    const auto port_text = text.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string_view::npos) {
        return std::nullopt;  // an IPv6 literal needs its brackets
    }
    // An empty host or port is refused; at most five digits, all checked, keep from_chars from
    // failing or overflowing, and "99999" is then refused by the range check.
    if (host.empty() || port_text.empty() || port_text.size() > 5) return std::nullopt;
    if (!std::all_of(port_text.begin(), port_text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    unsigned port = 0;
    std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    if (port > 65535) return std::nullopt;
    return ListenAddress{std::string(host), static_cast<std::uint16_t>(port)};
}

bool is_loopback_host(std::string_view host) {
    const std::string name(host);
    if (strcasecmp(name.c_str(), "localhost") == 0) return true;
    in_addr v4{};
    if (inet_pton(AF_INET, name.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, name.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

std::string url_host(std::string_view host) {
    if (host.find(':') != std::string_view::npos) return "[" + std::string(host) + "]";
    return std::string(host);
}

}  // namespace quib::relay_service
