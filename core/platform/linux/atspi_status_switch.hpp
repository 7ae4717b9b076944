#pragma once

#include "core/platform/accessibility_switch.hpp"

namespace quib::linux_platform {

// The accessibility bus's own switch: the property IsEnabled of
// org.a11y.Status on org.a11y.Bus (/org/a11y/bus), on the session bus. The
// bus launcher keeps it in the desktop's "toolkit-accessibility" setting, so
// it holds across sessions where the desktop stores its settings. Its
// neighbour ScreenReaderEnabled is never touched: that one starts a screen
// reader.
class AtspiStatusSwitch final : public platform::AccessibilitySwitch {
public:
    std::optional<bool> is_enabled() override;
    bool set_enabled(bool on) override;
};

}  // namespace quib::linux_platform
