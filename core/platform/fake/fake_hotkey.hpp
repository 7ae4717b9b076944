#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/platform/hotkey.hpp"

namespace quib::fake {

// Accepts every accelerator except those listed as held by another program.
class FakeHotkey final : public platform::Hotkey {
public:
    bool register_hotkey(std::string_view accelerator) override {
        attempts.emplace_back(accelerator);
        if (taken.count(std::string(accelerator)) != 0) {
            registered.reset();
            return false;
        }
        registered = std::string(accelerator);
        return true;
    }

    std::set<std::string> taken;
    std::vector<std::string> attempts;  // every accelerator tried, in order
    std::optional<std::string> registered;
};

}  // namespace quib::fake
