#pragma once

#include <functional>

namespace quib::linux_platform {

// Runs `handler` on the main loop each time the process receives the signal
// (SIGHUP, SIGINT, SIGTERM, SIGUSR1 or SIGUSR2), for as long as the process runs.
void watch_signal(int signal_number, std::function<void()> handler);

}  // namespace quib::linux_platform
