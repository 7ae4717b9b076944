#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace quib::linux_platform {

// Unpacks a gzip-compressed tar archive into `folder` (which exists and is
// empty), entry by entry as the update's entry check allows: nothing is
// written outside the folder, nor through a link inside it. Stops at
// `largest_total` bytes of file contents. Answers the refusal or failure, or
// nothing.
std::optional<std::string> unpack_tar_gz(std::span<const std::uint8_t> archive, const std::filesystem::path& folder,
                                         std::uint64_t largest_total);

}  // namespace quib::linux_platform
