#pragma once

#include "core/platform/foreground.hpp"

namespace quib::platform {

// A program without a desktop sees no window in front.
class NullForeground final : public Foreground {
public:
    WindowId active_window() override { return 0; }
    std::string window_title(WindowId) override { return {}; }
    std::optional<std::string> process_image_path(WindowId) override { return std::nullopt; }
    void visit_text_fields(WindowId, std::size_t, const std::function<bool(const std::optional<std::string>&)>&) override {}
};

}  // namespace quib::platform
