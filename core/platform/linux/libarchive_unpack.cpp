/*
 * Reads a gzip-compressed tar from memory with libarchive and recreates its entries under
 * `folder`, one header at a time. Each entry first passes refuse_archive_entry. Its normalized
 * path is then checked for links among the folders already on disk, its parent folders are
 * created, and it is written according to its kind. File contents from all entries are added into
 * one running total, so the byte cap covers the whole archive rather than each file. The first
 * refusal or failure ends the unpack and is returned as text; a complete pass returns nothing.
 */
#include "core/platform/linux/libarchive_unpack.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "core/common/archive_entry_check.hpp"

namespace quib::linux_platform {
namespace {

// Frees the reader whichever way unpack_tar_gz returns, early failures included.
struct ArchiveCloser {
    void operator()(archive* a) const { archive_read_free(a); }
};

// The hard-link test comes first, so an entry naming a link target is classed as a hard link
// whatever file type it also reports.
ArchiveEntryKind kind_of(archive_entry* entry) {
    if (archive_entry_hardlink(entry) != nullptr) return ArchiveEntryKind::HardLink;
    switch (archive_entry_filetype(entry)) {
        case AE_IFREG: return ArchiveEntryKind::File;
        case AE_IFDIR: return ArchiveEntryKind::Folder;
        case AE_IFLNK: return ArchiveEntryKind::SymbolicLink;
        default: return ArchiveEntryKind::Other;
    }
}

// Whether a folder on the way to `relative` is a link: writing through it
// could land anywhere the link leads.
bool passes_through_link(const std::filesystem::path& folder, const std::filesystem::path& relative) {
    // Tests each parent folder in turn: for a/b/c.txt it checks folder/a, then folder/a/b, but
    // never the entry itself. A folder that does not exist yet fails lstat and counts as no link.
    auto at = folder;
    for (const auto& part : relative.parent_path()) {
        at /= part;
        struct stat info {};
        if (lstat(at.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) return true;
    }
    return false;
}

std::string reading_failed(archive* a) {
    // libarchive may have no message to give, in which case a fixed word is used.
    const char* why = archive_error_string(a);
    return std::string("the package cannot be unpacked: ") + (why != nullptr ? why : "unreadable");
}

// O_EXCL and O_NOFOLLOW make open fail on any existing name or link at the target, so a repeated
// entry or an earlier symbolic-link entry at the same path is refused rather than overwritten or
// followed. `total` is shared across every call, so `largest_total` bounds the whole archive.
std::optional<std::string> write_file(archive* a, const std::filesystem::path& target, mode_t mode,
                                      std::uint64_t& total, std::uint64_t largest_total) {
    const int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return "cannot write " + target.string();
    std::optional<std::string> failure;
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
        const int read = archive_read_data_block(a, &block, &size, &offset);
        if (read == ARCHIVE_EOF) break;
        if (read != ARCHIVE_OK) {
            failure = reading_failed(a);
            break;
        }
        // Counted before the write, so a block that crosses the cap is never written: with a cap
        // of 100 and 90 bytes so far, a 20-byte block brings the total to 110 and stops the
        // unpack.
        total += size;
        if (total > largest_total) {
            failure = "the package unpacks to more than " + std::to_string(largest_total) + " bytes";
            break;
        }
        // Each block goes to the offset libarchive reports for it, so the blocks need not arrive
        // back to back.
        if (pwrite(fd, block, size, offset) != static_cast<ssize_t>(size)) {
            failure = "cannot write " + target.string();
            break;
        }
    }
    // The descriptor is closed on every path. A failed close is reported only when nothing failed
    // before it, which keeps the first message.
    if (close(fd) != 0 && !failure) failure = "cannot write " + target.string();
    return failure;
}

}  // namespace

std::optional<std::string> unpack_tar_gz(std::span<const std::uint8_t> bytes, const std::filesystem::path& folder,
                                         std::uint64_t largest_total) {
    std::unique_ptr<archive, ArchiveCloser> reader(archive_read_new());
    archive* a = reader.get();
    archive_read_support_filter_gzip(a);
    archive_read_support_format_tar(a);
    // libarchive reads straight from the caller's span, which must stay valid until this function
    // returns.
    if (archive_read_open_memory(a, bytes.data(), bytes.size()) != ARCHIVE_OK) return reading_failed(a);

    std::uint64_t total = 0;
    archive_entry* entry = nullptr;
    for (;;) {
        const int next = archive_read_next_header(a, &entry);
        if (next == ARCHIVE_EOF) break;
        if (next != ARCHIVE_OK) return reading_failed(a);
        const char* name = archive_entry_pathname(entry);
        const ArchiveEntryKind kind = kind_of(entry);
        // Only link entries normally carry a target. For the others this is null, and it is passed
        // on as empty text.
        const char* link = kind == ArchiveEntryKind::HardLink ? archive_entry_hardlink(entry) : archive_entry_symlink(entry);
        const std::string path = name != nullptr ? name : "";
        if (auto refusal = refuse_archive_entry({path, kind, link != nullptr ? link : ""})) return refusal;

        // Normalized so that the link check and the target both use the folded form; for example,
        // a/./b/c becomes a/b/c.
        const std::filesystem::path relative = std::filesystem::path(path).lexically_normal();
        // Runs before create_directories, so a link left by an earlier symbolic-link entry is
        // caught before anything is made through it.
        if (passes_through_link(folder, relative)) return "the entry " + path + " lies behind a link";
        const auto target = folder / relative;
        std::error_code error;
        std::filesystem::create_directories(target.parent_path(), error);
        if (error) return "cannot create the folder of " + path;
        // Whatever the archive says, nobody else may write the program.
        const mode_t mode = (archive_entry_perm(entry) & 0755) | 0600;
        switch (kind) {
            case ArchiveEntryKind::Folder:
                std::filesystem::create_directories(target, error);
                // Folders also get owner execute so they can be entered: 0644 becomes 0744. The
                // chmod also applies to a folder created earlier as some entry's parent.
                if (error || chmod(target.c_str(), mode | 0100) != 0) return "cannot create the folder " + path;
                break;
            case ArchiveEntryKind::File:
                if (auto failure = write_file(a, target, mode, total, largest_total)) return failure;
                break;
            case ArchiveEntryKind::SymbolicLink:
                // The link text is stored exactly as the archive gives it. Later entries cannot be
                // written through it, because of passes_through_link and O_NOFOLLOW.
                if (symlink(link, target.c_str()) != 0) return "cannot create the link " + path;
                break;
            case ArchiveEntryKind::HardLink: {
                // The source is taken inside `folder` and must already be a regular file written
                // by an earlier entry. link() fails if the target name exists.
                const auto source = folder / std::filesystem::path(link).lexically_normal();
                struct stat info {};
                if (lstat(source.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
                    ::link(source.c_str(), target.c_str()) != 0) {
                    return "cannot create the link " + path;
                }
                break;
            }
            case ArchiveEntryKind::Other:
                return "the entry " + path + " is neither a file, a folder nor a link";
        }
    }
    return std::nullopt;
}

}  // namespace quib::linux_platform
