#pragma once

#include "core/platform/autostart.hpp"

namespace quib::platform {

// For probes that must not touch the user's sign-in entries: every change
// "succeeds" and nothing is written.
class NullAutostart final : public Autostart {
public:
    bool enable() override { return true; }
    bool disable() override { return true; }
};

}  // namespace quib::platform
