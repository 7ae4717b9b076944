#pragma once

#include <string>
#include <vector>

#include "core/platform/tray.hpp"

namespace quib::fake {

class FakeTray final : public platform::Tray {
public:
    void set_status(std::string_view text) override { statuses.emplace_back(text); }

    std::vector<std::string> statuses;  // every text set, oldest first
};

}  // namespace quib::fake
