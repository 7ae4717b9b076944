#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <vector>

#include "core/platform/clipboard_listener.hpp"

namespace quib::fake {

// Listening loops that only wait for their stop message. Records which
// windows were made, which are listening now, and every stop posted.
class FakeClipboardListener final : public platform::ClipboardListener {
public:
    void run(const std::function<void(platform::ListenerWindow)>& on_ready,
             const std::function<void(platform::ClipboardReader&)>&) override {
        platform::ListenerWindow window = 0;
        {
            std::unique_lock lock(mutex_);
            if (refuse) return;
            window = ++last_window_;
        }
        on_ready(window);
        {
            // Counted once `on_ready` has returned, so a test that waits for
            // it also waits for what the watcher does there.
            std::lock_guard lock(mutex_);
            listening_.insert(window);
        }
        changed_.notify_all();
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopped_.count(window) != 0; });
        listening_.erase(window);
        changed_.notify_all();
    }
    void post_stop(platform::ListenerWindow window) override {
        {
            std::lock_guard lock(mutex_);
            stops_.push_back(window);
            stopped_.insert(window);
        }
        changed_.notify_all();
    }

    // Waits (up to a second) until exactly `count` loops are listening.
    bool wait_listening(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(1), [&] { return listening_.size() == count; });
    }
    std::set<platform::ListenerWindow> listening() const {
        std::lock_guard lock(mutex_);
        return listening_;
    }
    std::vector<platform::ListenerWindow> stops() const {
        std::lock_guard lock(mutex_);
        return stops_;
    }

    bool refuse = false;  // run returns at once, as without a display

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    platform::ListenerWindow last_window_ = 0;
    std::set<platform::ListenerWindow> listening_;
    std::set<platform::ListenerWindow> stopped_;
    std::vector<platform::ListenerWindow> stops_;
};

}  // namespace quib::fake
