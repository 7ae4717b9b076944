#pragma once

#include <chrono>
#include <functional>

namespace quib::platform {

// Where work runs: the main thread owns the window, tray and every quick
// command; slow work (network calls) runs on workers and reports back to the
// main thread.
class Tasks {
public:
    virtual ~Tasks() = default;

    // Runs the job on a worker thread, never on the caller's.
    virtual void run_async(std::function<void()> job) = 0;
    // Runs the job on a worker thread once the delay has passed, without
    // holding a worker while it waits.
    virtual void run_async_after(std::chrono::milliseconds delay, std::function<void()> job) = 0;
    // Runs the job on the main thread; callable from any thread.
    virtual void post_main(std::function<void()> job) = 0;
};

}  // namespace quib::platform
