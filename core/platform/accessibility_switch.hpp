#pragma once

#include <optional>

namespace quib::platform {

// The desktop's switch for its accessibility support: while it is on,
// applications put what they show on the accessibility bus, where assistive
// technology (and any other program of the same user) can read it. Browsers
// show their address field there only while it is on.
class AccessibilitySwitch {
public:
    virtual ~AccessibilitySwitch() = default;

    // Whether the support is on; no value when the switch cannot be reached.
    virtual std::optional<bool> is_enabled() = 0;

    // Turns the support on or off; answers whether the switch now reads so.
    virtual bool set_enabled(bool on) = 0;
};

}  // namespace quib::platform
