#include "core/desktop/owned_threads.hpp"

#include <system_error>

namespace quib::desktop {

bool OwnedThreads::start(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    // A finished thread only has its return left: joining it is quick.
    for (auto it = running_.begin(); it != running_.end();) {
        if (it->finished->load()) {
            it->thread.join();
            it = running_.erase(it);
        } else {
            ++it;
        }
    }
    auto finished = std::make_shared<std::atomic<bool>>(false);
    try {
        std::thread thread([job = std::move(job), finished] {
            job();
            finished->store(true);
        });
        running_.push_back({std::move(thread), std::move(finished)});
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void OwnedThreads::join_all() {
    std::list<Running> ending;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        ending.swap(running_);
    }
    // Outside the lock: a job still running may try to start another one.
    for (auto& running : ending) running.thread.join();
}

std::size_t OwnedThreads::unjoined() const {
    std::lock_guard lock(mutex_);
    return running_.size();
}

}  // namespace quib::desktop
