/*
 * Keeps each emitted event as one string, its name, a space and its payload's JSON dump, under a
 * mutex so emitters on other threads and the reading test don't race.
 */
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "core/platform/event_sink.hpp"

namespace quib::fake {

class FakeEventSink final : public platform::EventSink {
public:
    void emit(std::string_view event, const Json& payload) override {
        std::lock_guard lock(mutex_);
        events_.push_back(std::string(event) + " " + payload.dump());
    }
    // "name payload-json", oldest first.
    std::vector<std::string> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

}  // namespace quib::fake
