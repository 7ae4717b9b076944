/*
 * Decides whether a downloaded archive may be installed. The manifest's version must parse, the
 * signature must read and verify over the archive under the key, its trusted comment must name
 * this file and the manifest's exact version, and that version must be newer than the running one.
 * The first failing check's message is returned, and monostate means accepted.
 */
#include "core/desktop/package_check.hpp"

namespace quib::desktop {

std::variant<std::monostate, std::string> accept_package(const MinisignPublicKey& key,
                                                         const ReleaseManifest& manifest,
                                                         std::string_view file_name,
                                                         std::span<const std::uint8_t> archive,
                                                         const SemanticVersion& running) {
    const auto offered = parse_semantic_version(manifest.version);
    if (!offered) return "the release's version " + manifest.version + " is not a version";
    auto signature = read_minisign_signature(manifest.signature);
    if (auto* error = std::get_if<std::string>(&signature)) return *error;
    const auto& sig = std::get<MinisignSignature>(signature);
    if (auto verdict = verify_minisign(key, sig, archive); auto* refusal = std::get_if<std::string>(&verdict)) {
        return *refusal;
    }
    // Name and version are compared with what the key signed, not only with the manifest, so a
    // renamed or relabelled older archive fails here.
    const std::string signed_file = trusted_comment_field(sig.trusted_comment, "file");
    if (signed_file != file_name) return "the signature is for the file \"" + signed_file + "\", not " + std::string(file_name);
    const std::string signed_version = trusted_comment_field(sig.trusted_comment, "version");
    if (signed_version != manifest.version) {
        return "the package is signed as version \"" + signed_version + "\", not " + manifest.version;
    }
    // Only < is used, so an equal version is refused: with 1.2.0 running and 1.2.0 offered,
    // running < offered is false.
    if (!(running < *offered)) return "version " + manifest.version + " is not newer than the running one";
    return std::monostate{};
}

}  // namespace quib::desktop
