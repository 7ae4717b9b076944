#pragma once

#include <filesystem>
#include <string>

namespace quib::linux_platform {

// Replaces this process with `program`, started without arguments; answers
// why it could not (on success it does not return).
std::string exec_program(const std::filesystem::path& program);

}  // namespace quib::linux_platform
