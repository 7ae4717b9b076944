/*
 * Each post or get goes through take, which logs the request and its method, then either pops the
 * next scripted outcome and calls `done` at once on the caller's thread, or, with the script
 * empty, parks `done` for release to answer oldest first. answer_with queues a response and
 * fail_with a transport error, both in one first-in first-out script shared by GET and POST. For
 * example, with one answer_with(200, "ok") queued, the first request gets 200 and the second is
 * held.
 */
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/platform/http_client.hpp"

namespace quib::fake {

// Records every request. Answers from a script of outcomes, in order; with
// the script empty, requests are held until the test answers them.
class FakeHttpClient final : public platform::HttpClient {
public:
    void post(platform::HttpRequest request, std::function<void(platform::HttpOutcome)> done) override {
        take(std::move(request), "POST", std::move(done));
    }
    void get(platform::HttpRequest request, std::function<void(platform::HttpOutcome)> done) override {
        take(std::move(request), "GET", std::move(done));
    }

    void answer_with(long status, std::string body) {
        std::lock_guard lock(mutex_);
        script_.push_back(platform::HttpResponse{status, std::move(body)});
    }
    void fail_with(std::string transport_error) {
        std::lock_guard lock(mutex_);
        script_.push_back(CoreError::other(transport_error));
    }

    // Answers the oldest held request.
    void release(long status, std::string body) {
        // Takes the oldest parked callback, so requests are answered in the order they arrived;
        // held() must be above zero here, since front() of an empty deque is undefined.
        std::unique_lock lock(mutex_);
        auto done = std::move(held_.front());
        held_.pop_front();
        // The callback runs with the lock dropped, so it may send another request, re-entering
        // take, without deadlocking on mutex_.
        lock.unlock();
        done(platform::HttpResponse{status, std::move(body)});
    }

    std::vector<platform::HttpRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    // "GET" or "POST" for each request, oldest first.
    std::vector<std::string> methods() const {
        std::lock_guard lock(mutex_);
        return methods_;
    }
    std::size_t held() const {
        std::lock_guard lock(mutex_);
        return held_.size();
    }

private:
    void take(platform::HttpRequest request, const char* method, std::function<void(platform::HttpOutcome)> done) {
        std::unique_lock lock(mutex_);
        requests_.push_back(request);
        methods_.emplace_back(method);
        if (script_.empty()) {
            held_.push_back(std::move(done));
            return;
        }
        auto outcome = std::move(script_.front());
        script_.pop_front();
        // Unlocked before `done` for the same reason as in release: a callback that issues the
        // next request must be able to take mutex_.
        lock.unlock();
        done(std::move(outcome));
    }

    mutable std::mutex mutex_;
    std::deque<platform::HttpOutcome> script_;
    std::deque<std::function<void(platform::HttpOutcome)>> held_;
    std::vector<platform::HttpRequest> requests_;
    std::vector<std::string> methods_;
};

}  // namespace quib::fake
