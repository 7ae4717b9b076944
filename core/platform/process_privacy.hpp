#pragma once

#include "core/common/result.hpp"

namespace quib::platform {

// Keeps the secrets this process holds (the device key's seed, logins on
// their way to the clipboard) out of core dumps and out of reach of other
// programs of the same user that would read its memory (a debugger attaching,
// /proc/PID/mem). Programs that hold secrets call it first thing; programs
// they start inherit the core-dump limit. Fails with "process: " and the
// system's reason.
Status keep_memory_private();

}  // namespace quib::platform
