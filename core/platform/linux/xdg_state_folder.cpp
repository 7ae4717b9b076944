/*
 * Finds the state folder from XDG_STATE_HOME or HOME, taking each only when absolute; when both
 * fail, the result is an empty path.
 */
#include "core/platform/linux/xdg_state_folder.hpp"

#include <cstdlib>

namespace quib::linux_platform {

std::filesystem::path xdg_state_folder(std::string_view app_id) {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') return std::filesystem::path(state) / app_id;
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return std::filesystem::path(home) / ".local" / "state" / app_id;
    return {};
}

}  // namespace quib::linux_platform
