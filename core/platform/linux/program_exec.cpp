/*
 * Replaces the process image through execv with an argv holding only the path; reaching the return
 * means execv failed, and errno says why.
 */
#include "core/platform/linux/program_exec.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quib::linux_platform {

std::string exec_program(const std::filesystem::path& program) {
    const std::string path = program.string();
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    execv(path.c_str(), argv);
    return std::strerror(errno);
}

}  // namespace quib::linux_platform
