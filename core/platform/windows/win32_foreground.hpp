#pragma once

#include "core/platform/foreground.hpp"

namespace quib::windows_platform {

// The window in front (GetForegroundWindow), its title (GetWindowTextW) and
// its process's executable (QueryFullProcessImageNameW with the limited
// query right, which works on other users' and elevated processes too). Text
// fields come from UI Automation (uia_text_fields.hpp).
class Win32Foreground final : public platform::Foreground {
public:
    platform::WindowId active_window() override;
    std::string window_title(platform::WindowId window) override;
    std::optional<std::string> process_image_path(platform::WindowId window) override;
    void visit_text_fields(platform::WindowId window, std::size_t limit,
                           const std::function<bool(const std::optional<std::string>&)>& visit) override;
};

}  // namespace quib::windows_platform
