/*
 * Reads /proc/self/smaps_rollup line by line: the Pss line gives pss_kib, Private_Clean and
 * Private_Dirty are summed into private_kib, and Private_Dirty alone into private_dirty_kib.
 */
#include "core/platform/linux/proc_own_memory.hpp"

#include <fstream>
#include <sstream>
#include <string>

namespace quib::linux_platform {

std::optional<OwnMemory> read_own_memory() {
    std::ifstream in("/proc/self/smaps_rollup");
    if (!in) return std::nullopt;
    OwnMemory memory;
    bool pss_seen = false;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name;
        long kib = 0;
        // Lines that do not start with a name and a number are skipped, such as the rollup's
        // address-range header.
        if (!(fields >> name >> kib)) continue;
        if (name == "Pss:") {
            memory.pss_kib = kib;
            pss_seen = true;
        } else if (name == "Private_Clean:") {
            memory.private_kib += kib;
        } else if (name == "Private_Dirty:") {
            memory.private_kib += kib;
            memory.private_dirty_kib += kib;
        }
    }
    // Without a Pss line the file is not as expected, so no reading is returned rather than zeros.
    if (!pss_seen) return std::nullopt;
    return memory;
}

}  // namespace quib::linux_platform
