#pragma once

#include <cstdint>

namespace quib::relay_service {

// The processor cores this process may use (at least 1).
unsigned usable_cores();

// Raises this process's open-file limit to the most it is allowed, and
// answers the limit now in force.
std::uint64_t raise_open_file_limit();

// Client connections that fit in `open_files` descriptors, leaving room for
// the listening sockets, the Redis connections of `loops` event loops, the
// wake-up pipes and the odd file.
std::uint64_t connections_for(std::uint64_t open_files, unsigned loops);

}  // namespace quib::relay_service
