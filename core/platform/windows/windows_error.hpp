#pragma once

#include <string>

namespace quib::windows_platform {

// The system's own text for a Win32 error code (as GetLastError answers it),
// without the trailing line break, followed by the code: "Element not found.
// (1168)". Just the code when the system has no text for it.
std::string error_text(unsigned long code);

}  // namespace quib::windows_platform
