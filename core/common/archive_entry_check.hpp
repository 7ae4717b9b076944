#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quib {

enum class ArchiveEntryKind { File, Folder, SymbolicLink, HardLink, Other };

struct ArchiveEntry {
    std::string_view path;
    ArchiveEntryKind kind = ArchiveEntryKind::File;
    std::string_view link_target;  // for links: as the archive gives it
};

// Whether an entry of an update package may be unpacked into the new
// version's folder: every path stays inside it. Refused: absolute paths, any
// ".." component, links whose target leaves the folder (absolute, climbing
// above it from the link's own folder, or climbing after naming a folder, which
// may be another link), and anything other than files, folders and links.
// Answers the refusal for the log.
std::optional<std::string> refuse_archive_entry(const ArchiveEntry& entry);

}  // namespace quib
