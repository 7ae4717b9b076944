/*
 * Implements UpdateLog. The constructor fills in a wall clock and a standard-error writer when
 * none is given, and write sends each message to both sinks under one lock.
 */
#include "core/desktop/update_log.hpp"

#include <chrono>
#include <fstream>
#include <iostream>

namespace quib::desktop {

UpdateLog::UpdateLog(std::filesystem::path file, Clock clock, Stderr to_stderr)
    : file_(std::move(file)), clock_(std::move(clock)), stderr_(std::move(to_stderr)) {
    // Empty callables from the defaulted arguments are replaced here, so write can call both
    // without a check.
    if (!clock_) {
        clock_ = [] {
            return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        };
    }
    if (!stderr_) stderr_ = [](const std::string& line) { std::cerr << line << std::endl; };
}

void UpdateLog::write(const std::string& message) {
    std::lock_guard lock(mutex_);
    stderr_("[quib:update] " + message);
    // With an empty path, messages go only to standard error.
    if (file_.empty()) return;
    std::error_code ignored;
    // Errors are discarded; if the folder cannot be made, the open fails and the line is skipped.
    std::filesystem::create_directories(file_.parent_path(), ignored);
    std::ofstream out(file_, std::ios::app);
    if (out) out << clock_() << ' ' << message << '\n';
}

}  // namespace quib::desktop
