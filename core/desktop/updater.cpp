#include "core/desktop/updater.hpp"

#include <memory>

namespace quib::desktop {
namespace {

constexpr const char* kCheckLabel = "Check for updates";
constexpr const char* kCheckFailed = "Couldn't check for updates. Check your internet connection and try again.";

std::string restart_label(const std::string& version) { return "Restart to update to " + version; }

// The program updates itself only where it was installed for the user; run
// from anywhere else the install fails, and the user is told how to fix that.
std::string install_failed(const std::string& version) {
    return "Couldn't install version " + version +
           ". If this copy of Quib runs from its build folder or a system package, install it for yourself "
           "first (make install), then try again.";
}

}  // namespace

OrderedJson UpdateStatus::to_json() const {
    OrderedJson json;
    json["state"] = state;
    if (state == "current" || state == "ready" || state == "installing") json["version"] = version;
    if (state == "failed") json["message"] = message;
    return json;
}

Updater::Updater(UpdateComponent& component, platform::Tasks& tasks, Hooks hooks, std::string running_version,
                 Timing timing, WaitClock* clock)
    : component_(component),
      tasks_(tasks),
      hooks_(std::move(hooks)),
      running_version_(std::move(running_version)),
      timing_(timing),
      clock_(clock != nullptr ? *clock : steady_clock_) {}

void Updater::stop() {
    {
        std::lock_guard lock(wait_mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
}

void Updater::start() {
    hooks_.log("started, version " + running_version_);
    tasks_.run_async_after(timing_.first_check, [this] { scheduled_check(); });
}

void Updater::scheduled_check() {
    run_check(false);
    // Counted from the end of the check.
    tasks_.run_async_after(timing_.between_checks, [this] { scheduled_check(); });
}

void Updater::check_in_background() {
    tasks_.run_async([this] { run_check(true); });
}

void Updater::run_check(bool asked) {
    if (asked) {
        set_status({"checking", "", ""}, true);
        hooks_.tray_item("Checking for updates\u2026", false);
        // Waits for a check already running, up to the limit.
        std::unique_lock lock(wait_mutex_);
        clock_.wait_until(lock, wake_, clock_.now() + timing_.check_limit,
                          [this] { return !checking_.load() || stopping_; });
        if (stopping_) return;
    }
    // Only one check works at a time; a later one that finds another still
    // running leaves it be.
    if (checking_.exchange(true)) return;
    hooks_.log(asked ? "checking (asked by the person)" : "checking");
    const Found found = find_and_fetch_within_limit();
    {
        std::lock_guard lock(wait_mutex_);
        checking_.store(false);
        if (stopping_) return;
    }
    wake_.notify_all();

    switch (found.kind) {
        case Found::Kind::Failed:
            hooks_.log("check failed: " + found.text);
            hooks_.tray_item(kCheckLabel, true);
            if (asked) set_status({"failed", "", kCheckFailed}, true);
            break;
        case Found::Kind::UpToDate:
            hooks_.log("up to date");
            hooks_.tray_item(kCheckLabel, true);
            if (asked) set_status({"current", running_version_, ""}, true);
            break;
        case Found::Kind::Ready:
            hooks_.tray_item(restart_label(found.text), true);
            set_status({"ready", found.text, ""}, asked);
            break;
    }
}

Updater::Found Updater::find_and_fetch_within_limit() {
    // The run may be abandoned when time is up: it then goes on alone and
    // keeps nothing it finds.
    auto attempt = std::make_shared<Attempt>();
    tasks_.run_async([this, attempt] {
        Found found = find_and_fetch(*attempt);
        // Told under the lock: the waiting check may return and its owner
        // drop the updater as soon as the lock is free, and the condition
        // variable must not go while this thread is still telling it.
        std::lock_guard lock(wait_mutex_);
        attempt->found = std::move(found);
        attempt->done = true;
        wake_.notify_all();
    });
    std::unique_lock lock(wait_mutex_);
    clock_.wait_until(lock, wake_, clock_.now() + timing_.check_limit,
                      [&] { return attempt->done || stopping_; });
    if (!attempt->done) {
        attempt->abandoned = true;
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timing_.check_limit).count();
        return {Found::Kind::Failed, "no answer within " + std::to_string(seconds) + " s"};
    }
    return attempt->found;
}

Updater::Found Updater::find_and_fetch(Attempt& attempt) {
    {
        std::lock_guard lock(pending_mutex_);
        if (pending_) return {Found::Kind::Ready, pending_->update.version};
    }
    auto checked = component_.check();
    if (auto* failure = std::get_if<UpdateFailure>(&checked)) return {Found::Kind::Failed, failure->text};
    if (std::holds_alternative<UpToDate>(checked)) return {Found::Kind::UpToDate, ""};
    auto update = std::get<AvailableUpdate>(std::move(checked));
    hooks_.log(update.version + " available; downloading");
    auto downloaded = component_.download(update);
    if (auto* failure = std::get_if<UpdateFailure>(&downloaded)) return {Found::Kind::Failed, failure->text};
    // A check that has given up on this run keeps nothing of it.
    std::lock_guard attempt_lock(wait_mutex_);
    if (attempt.abandoned) return {Found::Kind::Failed, "abandoned"};
    const std::string version = update.version;
    {
        std::lock_guard lock(pending_mutex_);
        pending_ = Pending{std::move(update), std::get<std::vector<std::uint8_t>>(std::move(downloaded))};
    }
    hooks_.log(version + " downloaded and verified; waiting for a restart");
    return {Found::Kind::Ready, version};
}

void Updater::install_pending() {
    std::optional<Pending> taken;
    {
        std::lock_guard lock(pending_mutex_);
        taken.swap(pending_);
    }
    if (!taken) {
        check_in_background();
        return;
    }
    const std::string version = taken->update.version;
    hooks_.log("installing " + version);
    set_status({"installing", version, ""}, true);
    hooks_.tray_item("Installing update\u2026", false);
    if (auto failure = component_.install(taken->update, taken->package)) {
        hooks_.log("install of " + version + " failed: " + failure->text);
        {
            std::lock_guard lock(pending_mutex_);
            pending_ = std::move(taken);
        }
        hooks_.tray_item(restart_label(version), true);
        set_status({"failed", "", install_failed(version)}, true);
        return;
    }
    hooks_.log("installed " + version + "; restarting");
    if (hooks_.restart) hooks_.restart();
}

UpdateStatus Updater::status() const {
    std::lock_guard lock(status_mutex_);
    return status_;
}

void Updater::set_status(UpdateStatus status, bool show) {
    {
        std::lock_guard lock(status_mutex_);
        status_ = status;
    }
    if (show && hooks_.show_popup) hooks_.show_popup();
    if (hooks_.events != nullptr) hooks_.events->emit("quib://update", Json::parse(status.to_json().dump()));
}

}  // namespace quib::desktop
