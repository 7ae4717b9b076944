#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "core/desktop/minisign.hpp"
#include "core/desktop/release_manifest.hpp"
#include "core/desktop/semantic_version.hpp"

namespace quib::desktop {

// Whether a downloaded archive may be installed over the running version.
// The signature must be ours and intact, and its trusted comment (which the
// signature binds) must name this file and exactly the manifest's version,
// newer than the running one: so an older signed archive offered under a
// newer manifest (a rollback), or a signed archive under another name, is
// refused. Answers the refusal for the log, or nothing.
std::variant<std::monostate, std::string> accept_package(const MinisignPublicKey& key,
                                                         const ReleaseManifest& manifest,
                                                         std::string_view file_name,
                                                         std::span<const std::uint8_t> archive,
                                                         const SemanticVersion& running);

}  // namespace quib::desktop
