#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quib::relay_service {

struct RedisAddress {
    std::string host;
    std::uint16_t port = 6379;
    int db = 0;
};

// "redis://HOST:PORT" or "redis://HOST:PORT/DB" (DB 0 to 15, IPv6 as
// [ADDR]); nothing when it is neither.
std::optional<RedisAddress> parse_redis_url(std::string_view url);

}  // namespace quib::relay_service
