/*
 * Appends "microseconds name" lines to a file, guarded by a mutex so that steps from several
 * threads come out as whole lines. A trace exists only in the automation build, and only when
 * QUIB_STEP_TRACE is set and non-empty.
 */
#include "core/app/step_trace.hpp"

#include <chrono>
#include <cstdlib>

namespace quib::app {

StepTrace::StepTrace(const std::string& path) : out_(path, std::ios::app) {}

void StepTrace::step(std::string_view name) {
    // The time is read before taking the lock, so a step kept waiting on the lock still records
    // the moment it was reached.
    const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    const std::lock_guard held(lock_);
    if (!out_) return;
    out_ << now.count() << ' ' << name << '\n';
    out_.flush();
}

std::unique_ptr<StepTrace> step_trace_from_environment() {
#ifdef QUIB_AUTOMATION
    const char* path = std::getenv("QUIB_STEP_TRACE");
    if (path != nullptr && path[0] != '\0') return std::make_unique<StepTrace>(path);
#endif
    return nullptr;
}

}  // namespace quib::app
