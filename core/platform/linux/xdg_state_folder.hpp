#pragma once

#include <filesystem>
#include <string_view>

namespace quib::linux_platform {

// The application's folder for state that outlives a run (logs):
// $XDG_STATE_HOME/APP_ID, or ~/.local/state/APP_ID when the variable is unset
// or not absolute. Empty when neither can be found.
std::filesystem::path xdg_state_folder(std::string_view app_id);

}  // namespace quib::linux_platform
