#include "core/platform/linux/install_layout.hpp"

namespace quib::linux_platform {

std::filesystem::path install_prefix(const std::filesystem::path& program) {
    // PREFIX/lib/quib-desktop/VERSION/quib-desktop
    const auto version_folder = program.parent_path();
    const auto versions = version_folder.parent_path();
    const auto lib = versions.parent_path();
    if (version_folder.empty() || versions.filename() != "quib-desktop" || lib.filename() != "lib") return {};
    return lib.parent_path();
}

std::filesystem::path stable_launcher(const std::filesystem::path& program) {
    const auto prefix = install_prefix(program);
    if (prefix.empty()) return program;
    auto launcher = prefix / "bin" / "quib-desktop";
    std::error_code error;
    return std::filesystem::exists(launcher, error) ? launcher : program;
}

}  // namespace quib::linux_platform
