#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sockaddr;

namespace quib::relay_service {

// Which peer addresses may read an operator-only path: a list of addresses
// and CIDR ranges, IPv4 and IPv6. An IPv4 peer on an IPv6 socket
// (::ffff:a.b.c.d) is judged as the IPv4 address it is.
class AddressAllowList {
public:
    // "127.0.0.0/8,::1,10.1.2.3": comma-separated, no spaces; nullopt when an
    // entry is not an address or its prefix is out of range.
    static std::optional<AddressAllowList> parse(std::string_view text);
    // Loopback only: 127.0.0.0/8 and ::1.
    static AddressAllowList loopback();

    bool allows(const sockaddr* peer) const;
    // For tests and parsing: an address in text form.
    bool allows(std::string_view address) const;

private:
    struct Range {
        bool v6 = false;
        std::array<std::uint8_t, 16> bytes{};
        int prefix = 0;
    };
    bool allows_bytes(bool v6, const std::uint8_t* bytes) const;

    std::vector<Range> ranges_;
};

}  // namespace quib::relay_service
