#pragma once

#include <optional>
#include <span>
#include <string>
#include <variant>

#include "relay/http_server.hpp"
#include "relay/memory_store.hpp"
#include "relay/redis_address.hpp"

namespace quib::relay_service {

struct RelayOptions {
    ServerConfig server;
    StoreLimits store;
    std::optional<RedisAddress> redis;  // --store redis://…; else the embedded store
    unsigned threads = 0;               // event loops; 0: one per usable core
    std::uint64_t max_connections = 0;  // 0: as many as the open-file limit allows
    bool quiet = false;                 // no access-log lines
    bool help = false;
};

struct UsageError {
    std::string message;
};

// Reads the command line (without the program name). "--name VALUE" and
// "--name=VALUE" are both accepted; --listen is required unless --help is given.
std::variant<RelayOptions, UsageError> parse_options(std::span<const std::string> args);

// The usage text: every flag with its default.
std::string help_text();

}  // namespace quib::relay_service
