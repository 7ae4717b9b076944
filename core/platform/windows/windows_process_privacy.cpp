#include <windows.h>

#include "core/platform/process_privacy.hpp"

namespace quib::platform {

Status keep_memory_private() {
    // A crash must not leave the device key's seed or a login in a dump on
    // disk or on its way to an error-reporting service: no crash dialog, no
    // Windows Error Reporting for this process (the setting is inherited by
    // the processes it starts). Other programs of the same user can still
    // open the process for reading, as every program of that user can; only
    // a different account or a protected process would keep them out.
    SetErrorMode(GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    return ok_status();
}

}  // namespace quib::platform
