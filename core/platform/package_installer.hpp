#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quib::platform {

// Puts a verified package of a new version in place of the running one; the
// caller then restarts into it. Where this copy of the program cannot be
// replaced (it runs from a build folder or a system package) the install
// fails.
class PackageInstaller {
public:
    virtual ~PackageInstaller() = default;

    // Answers the failure's text, or nothing once the new version is in place.
    virtual std::optional<std::string> install(std::string_view version, std::span<const std::uint8_t> archive) = 0;
};

}  // namespace quib::platform
