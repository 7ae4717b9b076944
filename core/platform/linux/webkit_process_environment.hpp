#pragma once

namespace quib::linux_platform {

// Settles the environment the web view's processes start with, for a page
// that is small and lives all day: the JavaScript engine interprets instead
// of compiling to machine code. A variable already set is left as it is.
// Call first thing in main, before any thread starts: the environment is not
// safe to change once one runs.
void settle_webkit_process_environment();

}  // namespace quib::linux_platform
