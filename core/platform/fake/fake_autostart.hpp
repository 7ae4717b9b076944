/*
 * Records every enable and disable call by name, in order, in `calls`, and answers both with
 * `succeed`; setting it false makes them fail.
 */
#pragma once

#include <string>
#include <vector>

#include "core/platform/autostart.hpp"

namespace quib::fake {

class FakeAutostart final : public platform::Autostart {
public:
    bool enable() override {
        calls.emplace_back("enable");
        return succeed;
    }
    bool disable() override {
        calls.emplace_back("disable");
        return succeed;
    }

    bool succeed = true;
    std::vector<std::string> calls;
};

}  // namespace quib::fake
