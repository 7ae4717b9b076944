#include "core/platform/process_privacy.hpp"

#include <sys/prctl.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace quib::platform {

Status keep_memory_private() {
    // Not dumpable: no core file, and only root may attach or read the
    // process's memory. Cleared by exec, so it holds for this program only.
    if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) {
        return CoreError::other(std::string("process: cannot turn off dumping: ") + std::strerror(errno));
    }
    // The limit is inherited, so the web view's processes write no core either.
    const rlimit none{0, 0};
    if (setrlimit(RLIMIT_CORE, &none) != 0) {
        return CoreError::other(std::string("process: cannot turn off core files: ") + std::strerror(errno));
    }
    return ok_status();
}

}  // namespace quib::platform
