#pragma once

#include <optional>

namespace quib::linux_platform {

struct OwnMemory {
    long pss_kib = 0;      // proportional set size: shared pages split among their users
    long private_kib = 0;  // pages no other process maps (clean and dirty)
    long private_dirty_kib = 0;  // of those, the ones written: never given back without a swap
};

// This process's memory from /proc/self/smaps_rollup. The process may always
// read its own, also when it is not dumpable and no other one may.
std::optional<OwnMemory> read_own_memory();

}  // namespace quib::linux_platform
