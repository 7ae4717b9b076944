#pragma once

#include <windows.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace quib::windows_platform {

// The window's edit controls through UI Automation, the window itself and
// all its descendants, in the order FindAll gives them, at most `limit`:
// `visit` gets each one's value (no value for a control without the value
// pattern) and answers whether to go on. Runs COM in an apartment of the
// calling thread's own; nothing is visited when UI Automation is not there.
void visit_edit_controls(HWND window, std::size_t limit,
                         const std::function<bool(const std::optional<std::string>&)>& visit);

}  // namespace quib::windows_platform
