/*
 * Installs an update package as a new version folder. It unpacks into a hidden temporary folder
 * under the versions folder, requires a regular quib-desktop file in it, renames the folder to the
 * version, switches `current`, then deletes old folders except the running one. Every refusal from
 * the moment the temporary folder exists up to the rename removes that folder again. installed_ is
 * set under the mutex that installed_program also takes.
 */
#include "core/platform/linux/versioned_install.hpp"

#include <stdlib.h>
#include <sys/stat.h>

#include "core/platform/linux/install_layout.hpp"
#include "core/platform/linux/libarchive_unpack.hpp"

namespace quib::linux_platform {
namespace {

namespace fs = std::filesystem;

// The size bound handed to unpack_tar_gz: 1024 × 1024 × 1024 bytes, 1 GiB.
constexpr std::uint64_t kLargestUnpacked = 1024ULL * 1024 * 1024;

// Accepts only a single visible folder name: "1.2.0" passes, while "", "..", ".incoming.ab12" and
// "a/b" fail. A version therefore can neither climb out nor be taken for a staging folder.
bool plain_name(std::string_view name) {
    return !name.empty() && name.front() != '.' && name.find('/') == std::string_view::npos;
}

// Points `current` at the version in one rename: a launch in between finds
// either the old version or the new one, never no link.
std::optional<std::string> switch_current(const fs::path& versions, std::string_view version) {
    const auto fresh = versions / ".current.new";
    std::error_code error;
    // A link left over from an earlier run would make the symlink creation fail, so it goes first.
    fs::remove(fresh, error);
    fs::create_directory_symlink(fs::path(version), fresh, error);
    if (error) return "cannot make the link to " + std::string(version) + ": " + error.message();
    fs::rename(fresh, versions / "current", error);
    if (error) return "cannot switch to " + std::string(version) + ": " + error.message();
    return std::nullopt;
}

void remove_older_versions(const fs::path& versions, const std::string& kept_new, const std::string& kept_old) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(versions, error)) {
        const std::string name = entry.path().filename().string();
        // Hidden names (staging folders, .current.new) and the `current` link itself are spared.
        // Errors are ignored, so a folder that cannot be removed just stays.
        if (name == kept_new || name == kept_old || !plain_name(name) || entry.is_symlink()) continue;
        std::error_code ignored;
        if (entry.is_directory(ignored)) fs::remove_all(entry.path(), ignored);
    }
}

}  // namespace

std::optional<std::string> VersionedInstall::install(std::string_view version, std::span<const std::uint8_t> archive) {
    const auto prefix = install_prefix(running_program_);
    if (prefix.empty()) {
        return "this copy runs from " + running_program_.parent_path().string() + ", not from a per-user install";
    }
    if (!plain_name(version)) return "the version " + std::string(version) + " cannot name a folder";
    const auto versions = prefix / "lib" / "quib-desktop";
    const std::string running_folder = running_program_.parent_path().filename().string();

    // Filled beside its final place, then renamed into it.
    std::string pattern = (versions / ".incoming.XXXXXX").string();
    // mkdtemp fills in the Xs in place, so pattern then holds the folder's path. Staying under
    // versions keeps the later rename on one file system.
    if (mkdtemp(pattern.data()) == nullptr) return "cannot make a folder in " + versions.string();
    const fs::path staging = pattern;
    std::error_code error;
    auto discard = [&] { fs::remove_all(staging, error); };
    if (auto failure = unpack_tar_gz(archive, staging, kLargestUnpacked)) {
        discard();
        return failure;
    }
    struct stat program {};
    // lstat, not stat, so a link named quib-desktop is refused rather than followed.
    if (lstat((staging / "quib-desktop").c_str(), &program) != 0 || !S_ISREG(program.st_mode)) {
        discard();
        return "the package holds no quib-desktop program";
    }
    chmod(staging.c_str(), 0755);

    const auto target = versions / std::string(version);
    // The running version's folder is never removed; renaming onto it while it is not empty then
    // fails, and the install is refused.
    if (std::string(version) != running_folder) fs::remove_all(target, error);
    fs::rename(staging, target, error);
    if (error) {
        const auto why = error.message();
        discard();
        return "cannot put " + std::string(version) + " in place: " + why;
    }
    if (auto failure = switch_current(versions, version)) return failure;
    remove_older_versions(versions, std::string(version), running_folder);
    std::lock_guard lock(mutex_);
    // Set only after every step succeeded, so any refusal leaves it empty.
    installed_ = target / "quib-desktop";
    return std::nullopt;
}

fs::path VersionedInstall::installed_program() const {
    std::lock_guard lock(mutex_);
    return installed_;
}

}  // namespace quib::linux_platform
