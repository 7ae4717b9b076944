#pragma once

#include <string_view>

#include "core/common/json.hpp"

namespace quib::platform {

// Delivers events to every listener of the page. Callable from any thread;
// events emitted from one thread arrive in that order.
class EventSink {
public:
    virtual ~EventSink() = default;

    virtual void emit(std::string_view event, const Json& payload) = 0;
};

}  // namespace quib::platform
