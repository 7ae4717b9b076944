#pragma once

#include <filesystem>
#include <mutex>

#include "core/platform/package_installer.hpp"

namespace quib::linux_platform {

// The update's install into a per-user install (see install_layout.hpp): the
// package is unpacked into a new folder PREFIX/lib/quib-desktop/VERSION/
// beside the running version's, `current` is switched to it in one step, and
// of the older folders only the running version's is kept, so one step back
// stays possible. A program that runs from anywhere else is not replaced.
class VersionedInstall final : public platform::PackageInstaller {
public:
    explicit VersionedInstall(std::filesystem::path running_program) : running_program_(std::move(running_program)) {}

    std::optional<std::string> install(std::string_view version, std::span<const std::uint8_t> archive) override;

    // The program of the version installed last; empty before any install.
    std::filesystem::path installed_program() const;

private:
    std::filesystem::path running_program_;
    mutable std::mutex mutex_;
    std::filesystem::path installed_;
};

}  // namespace quib::linux_platform
