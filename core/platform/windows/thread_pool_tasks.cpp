/*
 * Runs jobs on the Windows thread pool through one callback environment tied to a cleanup group,
 * so `stop` can cancel callbacks that have not started and wait for those that run. Each job is a
 * heap Job. Once submitted, its callback owns it and deletes it after running. The cleanup group's
 * drop_job deletes it if cancelled. Main-thread jobs wait in a deque guarded by `mutex_`. A
 * message posted to a message-only window makes that window's procedure drain the deque on the
 * thread that made the tasks.
 */
#include "core/platform/windows/thread_pool_tasks.hpp"

#include <windows.h>

#include <memory>

namespace quib::windows_platform {
namespace {

// In the WM_APP range, which the system leaves to applications.
constexpr UINT kRunMainJobs = WM_APP + 1;
constexpr wchar_t kWindowClass[] = L"QuibSecurityMainJobs";

struct Job {
    std::function<void()> run;
    PTP_TIMER timer = nullptr;
};

void CALLBACK run_job(PTP_CALLBACK_INSTANCE, void* context) {
    std::unique_ptr<Job> job(static_cast<Job*>(context));
    job->run();
}

void CALLBACK run_timed_job(PTP_CALLBACK_INSTANCE, void* context, PTP_TIMER timer) {
    std::unique_ptr<Job> job(static_cast<Job*>(context));
    job->run();
    // Fired once: let go of it (the pool frees it once this callback returns).
    CloseThreadpoolTimer(timer);
}

// Jobs the pool drops unrun when the tasks go.
void CALLBACK drop_job(void* object_context, void*) { delete static_cast<Job*>(object_context); }

LRESULT CALLBACK main_jobs_window(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == kRunMainJobs) {
        // The pointer is null until the constructor has stored it after creating the window.
        if (auto* tasks = reinterpret_cast<ThreadPoolTasks*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
            tasks->run_main_jobs();
        }
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

ThreadPoolTasks::ThreadPoolTasks() {
    auto* environment = new TP_CALLBACK_ENVIRON;
    InitializeThreadpoolEnvironment(environment);
    cleanup_ = CreateThreadpoolCleanupGroup();
    // Every callback and timer made with this environment joins the group; drop_job deletes the
    // Job of each one cancelled.
    SetThreadpoolCallbackCleanupGroup(environment, static_cast<PTP_CLEANUP_GROUP>(cleanup_), &drop_job);
    environment_ = environment;

    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = &main_jobs_window;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = kWindowClass;
    RegisterClassExW(&window_class);  // fails harmlessly when already registered
    HWND window = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    // Lets main_jobs_window find this object when kRunMainJobs arrives.
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    window_ = window;
}

void ThreadPoolTasks::stop() {
    {
        std::lock_guard lock(mutex_);
        // Only the first call closes the group's members; a later stop, or the destructor after
        // stop, returns here.
        if (stopping_) return;
        stopping_ = true;
    }
    // Cancels what has not started, waits for what runs.
    CloseThreadpoolCleanupGroupMembers(static_cast<PTP_CLEANUP_GROUP>(cleanup_), TRUE, nullptr);
}

ThreadPoolTasks::~ThreadPoolTasks() {
    stop();
    // Members must be closed by stop before the group itself, and the group before the environment
    // that names it.
    CloseThreadpoolCleanupGroup(static_cast<PTP_CLEANUP_GROUP>(cleanup_));
    auto* environment = static_cast<TP_CALLBACK_ENVIRON*>(environment_);
    DestroyThreadpoolEnvironment(environment);
    delete environment;
    // Destroyed last; jobs still in main_jobs_ are dropped with the deque.
    if (window_ != nullptr) DestroyWindow(static_cast<HWND>(window_));
}

void ThreadPoolTasks::run_async(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    // stop sets stopping_ under this same lock, so a job either sees it here or is already in the
    // group when stop closes the members.
    if (stopping_) return;
    auto owned = std::make_unique<Job>();
    owned->run = std::move(job);
    if (TrySubmitThreadpoolCallback(&run_job, owned.get(), static_cast<TP_CALLBACK_ENVIRON*>(environment_))) {
        // On a failed submit the unique_ptr frees the Job and the job is dropped without a report.
        owned.release();
    }
}

void ThreadPoolTasks::run_async_after(std::chrono::milliseconds delay, std::function<void()> job) {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    auto owned = std::make_unique<Job>();
    owned->run = std::move(job);
    PTP_TIMER timer =
        CreateThreadpoolTimer(&run_timed_job, owned.get(), static_cast<TP_CALLBACK_ENVIRON*>(environment_));
    // If no timer can be made, `owned` frees the Job and the job never runs.
    if (timer == nullptr) return;
    owned->timer = timer;
    // Relative due times are negative, in units of 100 ns.
    const long long due = -static_cast<long long>(delay.count() < 0 ? 0 : delay.count()) * 10000;
    FILETIME when;
    when.dwLowDateTime = static_cast<DWORD>(due & 0xffffffff);
    when.dwHighDateTime = static_cast<DWORD>(static_cast<unsigned long long>(due) >> 32);
    // Released before the timer is set, since from then on the callback may run on another thread
    // and delete the Job.
    owned.release();
    SetThreadpoolTimer(timer, &when, 0, 0);
}

void ThreadPoolTasks::post_main(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        main_jobs_.push_back(std::move(job));
    }
    // Posted outside the lock, one message per job; the first message drains the whole queue, so
    // later ones find it empty.
    PostMessageW(static_cast<HWND>(window_), kRunMainJobs, 0, 0);
}

void ThreadPoolTasks::run_main_jobs() {
    for (;;) {
        std::function<void()> job;
        {
            std::lock_guard lock(mutex_);
            // Once stopping, queued main-thread jobs are left unrun.
            if (main_jobs_.empty() || stopping_) return;
            job = std::move(main_jobs_.front());
            main_jobs_.pop_front();
        }
        // Runs outside the lock so that a job may call post_main itself without blocking on
        // `mutex_`.
        job();
    }
}

}  // namespace quib::windows_platform
