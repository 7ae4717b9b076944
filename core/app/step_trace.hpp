#pragma once

#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace quib::app {

// Where the time of a start goes, for the benchmark: one line per step,
// "MICROSECONDS STEP", the microseconds on the wall clock (the clock that
// `date +%s%6N` reads, so that a script can set them against the moment it
// started the program). Steps are fixed names and figures, never data.
class StepTrace {
public:
    // Appends to the file; a trace that cannot be opened stays silent.
    explicit StepTrace(const std::string& path);

    void step(std::string_view name);

private:
    std::mutex lock_;
    std::ofstream out_;
};

// The trace the run writes to, or none: only the test build reads
// QUIB_STEP_TRACE; every other build traces nothing.
std::unique_ptr<StepTrace> step_trace_from_environment();

}  // namespace quib::app
