#pragma once

#include <filesystem>

namespace quib::linux_platform {

// A per-user install keeps each version's files in a folder of its own,
// PREFIX/lib/quib-desktop/VERSION/, and starts the version in use through
// PREFIX/bin/quib-desktop. What must outlive an update (the sign-in entry)
// names that stable launcher, never a versioned path.
//
// The launcher for a program inside such a layout when it exists; the
// program itself otherwise (a build folder, a system package).
std::filesystem::path stable_launcher(const std::filesystem::path& program);

// PREFIX when the program runs from a versioned folder of a per-user install.
std::filesystem::path install_prefix(const std::filesystem::path& program);

}  // namespace quib::linux_platform
