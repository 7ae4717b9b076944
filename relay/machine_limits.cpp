/*
 * Sizes the relay to its machine: the cores it may run on, the open-file limit raised to its hard
 * maximum, and the connections that fit in it.
 */
#include "relay/machine_limits.hpp"

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <thread>

namespace quib::relay_service {

unsigned usable_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

std::uint64_t raise_open_file_limit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    return limit.rlim_cur == RLIM_INFINITY ? std::uint64_t{1} << 20 : limit.rlim_cur;
}

std::uint64_t connections_for(std::uint64_t open_files, unsigned loops) {
    // With 4 loops the reserve is 96, so 1024 descriptors give 928 connections; 112 or fewer give
    // the floor of 16.
    const std::uint64_t reserve = 64 + std::uint64_t{8} * loops;
    return open_files > reserve + 16 ? open_files - reserve : 16;
}

}  // namespace quib::relay_service
