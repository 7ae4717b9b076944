#include "core/platform/linux/glib_tasks.hpp"

#include <glib.h>

namespace quib::linux_platform {
namespace {

struct Posted {
    std::function<void()> job;
};

gboolean run_posted(gpointer data) {
    static_cast<Posted*>(data)->job();
    return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) { delete static_cast<Posted*>(data); }

}  // namespace

GlibTasks::GlibTasks(unsigned workers) {
    for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this] { work(); });
}

GlibTasks::~GlibTasks() { stop(); }

void GlibTasks::stop() {
    std::vector<std::thread> workers;
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        workers.swap(workers_);
        dropped.swap(jobs_);
    }
    ready_.notify_all();
    for (auto& worker : workers) worker.join();
}

void GlibTasks::work() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

void GlibTasks::run_async(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        jobs_.push_back(std::move(job));
    }
    ready_.notify_one();
}

void GlibTasks::run_async_after(std::chrono::milliseconds delay, std::function<void()> job) {
    auto* posted = new Posted{[this, job = std::move(job)]() mutable { run_async(std::move(job)); }};
    g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), run_posted, posted, free_posted);
}

void GlibTasks::post_main(std::function<void()> job) {
    g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new Posted{std::move(job)}, free_posted);
}

}  // namespace quib::linux_platform
