#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quib::relay_service {

struct ListenAddress {
    std::string host;  // without the brackets of an IPv6 literal
    std::uint16_t port = 0;
};

// "HOST:PORT" or "[IPV6]:PORT"; the port 0 to 65535 (0: any free port).
std::optional<ListenAddress> parse_listen_address(std::string_view text);

// 127.0.0.0/8, ::1 or the name "localhost".
bool is_loopback_host(std::string_view host);

// The host as it goes into a URL: IPv6 literals in brackets.
std::string url_host(std::string_view host);

}  // namespace quib::relay_service
