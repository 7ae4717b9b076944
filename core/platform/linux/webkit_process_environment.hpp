#pragma once

namespace quib::linux_platform {

// Settles the environment the web view's processes start with, for a page
// that is small, lives all day and is drawn without the GPU: the
// JavaScript engine interprets instead of compiling to machine code, and the
// view takes its frames through shared memory instead of DMA buffers (with
// hardware acceleration off they are drawn by the CPU either way). A
// variable already set is left as it is. Call first thing in main, before
// any thread starts: the environment is not safe to change once one runs.
void settle_webkit_process_environment();

}  // namespace quib::linux_platform
