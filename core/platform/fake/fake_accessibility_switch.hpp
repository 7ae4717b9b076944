#pragma once

#include <optional>
#include <vector>

#include "core/platform/accessibility_switch.hpp"

namespace quib::fake {

// A switch in memory; `enabled` none stands for a desktop without one.
class FakeAccessibilitySwitch final : public platform::AccessibilitySwitch {
public:
    std::optional<bool> is_enabled() override { return enabled; }
    bool set_enabled(bool on) override {
        sets.push_back(on);
        if (!enabled || refuse) return false;
        enabled = on;
        return true;
    }

    std::optional<bool> enabled = false;
    bool refuse = false;     // the desktop does not let the value change
    std::vector<bool> sets;  // every value asked for, in order
};

}  // namespace quib::fake
