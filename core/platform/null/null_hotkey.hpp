#pragma once

#include "core/platform/hotkey.hpp"

namespace quib::platform {

// A global shortcut lives only as long as the program holding it; a one-shot
// console cannot hold one, so every registration is refused.
class NullHotkey final : public Hotkey {
public:
    bool register_hotkey(std::string_view) override { return false; }
};

}  // namespace quib::platform
