#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/common/json.hpp"
#include "core/desktop/update_component.hpp"
#include "core/desktop/wait_clock.hpp"
#include "core/platform/event_sink.hpp"
#include "core/platform/tasks.hpp"

namespace quib::desktop {

// What the update banner shows: {"state": …} with "version" or "message".
struct UpdateStatus {
    std::string state = "idle";  // idle, checking, current, ready, installing, failed
    std::string version;
    std::string message;

    OrderedJson to_json() const;
    bool operator==(const UpdateStatus&) const = default;
};

// Where the updater reports: its log, the tray's update item, the popup, the
// restart into a new version, and the page's "quib://update" events.
struct UpdaterHooks {
    std::function<void(const std::string& message)> log;                     // the update log's line
    std::function<void(const std::string& label, bool enabled)> tray_item;  // the tray's update item
    std::function<void()> show_popup;
    std::function<void()> restart;  // into the version just installed
    platform::EventSink* events = nullptr;
};

// The schedule and limits; tests shorten them.
struct UpdaterTiming {
    std::chrono::milliseconds first_check{60'000};
    std::chrono::milliseconds between_checks{21'600'000};
    std::chrono::milliseconds check_limit{90'000};
};

// The control around the update component: the schedule, one check at a
// time, the time limit, the pending update, the status, the tray item's text
// and the log.
class Updater {
public:
    using Hooks = UpdaterHooks;
    using Timing = UpdaterTiming;

    // `clock` (the steady clock when null) runs the time limits.
    Updater(UpdateComponent& component, platform::Tasks& tasks, Hooks hooks, std::string running_version,
            Timing timing = {}, WaitClock* clock = nullptr);
    Updater(const Updater&) = delete;
    Updater& operator=(const Updater&) = delete;

    // Writes the start line and starts the schedule.
    void start();
    // A check: blocking, on a worker. `asked` when the user asked for it.
    void run_check(bool asked);
    // Starts a user check as a task; answers at once.
    void check_in_background();
    // Installs the pending update on the caller's thread, or starts a user
    // check when there is none.
    void install_pending();
    UpdateStatus status() const;
    // Ends the waits of running checks, which then change nothing; at quit,
    // before the workers they run on are joined.
    void stop();

private:
    struct Pending {
        AvailableUpdate update;
        std::vector<std::uint8_t> package;
    };
    // What steps 5 to 8 of a check found.
    struct Found {
        enum class Kind { UpToDate, Ready, Failed } kind = Kind::Failed;
        std::string text;  // the version when ready, the failure's text when failed
    };

    struct Attempt {
        bool done = false;
        bool abandoned = false;
        Found found;
    };
    Found find_and_fetch(Attempt& attempt);
    Found find_and_fetch_within_limit();
    void set_status(UpdateStatus status, bool show);
    void scheduled_check();

    UpdateComponent& component_;
    platform::Tasks& tasks_;
    Hooks hooks_;
    std::string running_version_;
    Timing timing_;
    SteadyWaitClock steady_clock_;
    WaitClock& clock_;
    // Guards the end of checks and of attempts, and the stop; `wake_` tells of each.
    std::mutex wait_mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::atomic<bool> checking_{false};
    mutable std::mutex status_mutex_;
    UpdateStatus status_;
    std::mutex pending_mutex_;
    std::optional<Pending> pending_;
};

}  // namespace quib::desktop
