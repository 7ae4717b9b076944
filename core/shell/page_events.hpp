#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/common/json.hpp"
#include "core/platform/event_sink.hpp"
#include "core/platform/tasks.hpp"

namespace quib::shell {

// The core's events on their way to the page: emitted from any thread, they
// reach it through the main loop, in the order they were emitted. Events
// emitted while no page is attached are dropped (the page reads the state it
// needs when it loads).
class PageEvents final : public platform::EventSink {
public:
    using Deliver = std::function<void(std::string_view event, const Json& payload)>;

    explicit PageEvents(platform::Tasks& tasks) : tasks_(tasks) {}

    // Main thread only.
    void attach(Deliver deliver) { deliver_ = std::move(deliver); }
    void detach() { deliver_ = nullptr; }

    void emit(std::string_view event, const Json& payload) override {
        tasks_.post_main([this, event = std::string(event), payload] {
            if (deliver_) deliver_(event, payload);
        });
    }

private:
    platform::Tasks& tasks_;
    Deliver deliver_;  // read and written on the main thread only
};

}  // namespace quib::shell
