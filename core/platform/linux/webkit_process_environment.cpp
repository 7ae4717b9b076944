#include "core/platform/linux/webkit_process_environment.hpp"

#include <cstdlib>

namespace quib::linux_platform {

void settle_webkit_process_environment() {
    // Measured with make bench: about 10 MiB less private memory in the web
    // process; the page's scripts are small and its crypto is native.
    // (Frames through shared memory instead of DMA buffers saved another
    // 5 MiB here but mapped the window about 100 ms later: not taken.)
    setenv("JSC_useJIT", "false", 0);
}

}  // namespace quib::linux_platform
