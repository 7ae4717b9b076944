#include "core/platform/linux/webkit_process_environment.hpp"

#include <cstdlib>

namespace quib::linux_platform {

void settle_webkit_process_environment() {
    // Measured with make bench: about 10 MiB less private memory in the web
    // process; the page's scripts are small and its crypto is native.
    setenv("JSC_useJIT", "false", 0);
    // About 5 MiB less in this process.
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
}

}  // namespace quib::linux_platform
