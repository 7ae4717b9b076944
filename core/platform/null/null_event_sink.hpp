#pragma once

#include "core/platform/event_sink.hpp"

namespace quib::platform {

// Events with no page to go to.
class NullEventSink final : public EventSink {
public:
    void emit(std::string_view, const Json&) override {}
};

}  // namespace quib::platform
