#include "core/common/archive_entry_check.hpp"

#include <vector>

namespace quib {
namespace {

std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const auto end = path.find('/', start);
        const auto part = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!part.empty() && part != ".") parts.push_back(part);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return parts;
}

bool climbs(std::string_view path) {
    for (auto part : components(path)) {
        if (part == "..") return true;
    }
    return false;
}

// Whether `target`, read from the folder holding the link, stays inside. It
// may climb only before it descends: once it has named a folder, that folder
// may itself be a link of the package, and a ".." after it climbs from
// wherever that link leads (a link "a/up" to ".." and a link "out" to
// "a/up/.." leave the folder, however the names add up).
bool link_stays_inside(std::string_view link_path, std::string_view target) {
    auto depth = static_cast<long>(components(link_path).size()) - 1;  // folders above the link
    bool descended = false;
    for (auto part : components(target)) {
        if (part == "..") {
            if (descended || --depth < 0) return false;
        } else {
            descended = true;
        }
    }
    return true;
}

}  // namespace

std::optional<std::string> refuse_archive_entry(const ArchiveEntry& entry) {
    const std::string shown(entry.path);
    if (entry.path.empty() || components(entry.path).empty()) return "an entry without a name";
    if (entry.path.front() == '/') return "the entry " + shown + " is an absolute path";
    if (entry.path.find('\0') != std::string_view::npos) return "an entry whose name holds a NUL";
    if (climbs(entry.path)) return "the entry " + shown + " climbs out with \"..\"";
    switch (entry.kind) {
        case ArchiveEntryKind::File:
        case ArchiveEntryKind::Folder:
            return std::nullopt;
        case ArchiveEntryKind::SymbolicLink:
            if (entry.link_target.empty() || entry.link_target.front() == '/' ||
                !link_stays_inside(entry.path, entry.link_target)) {
                return "the link " + shown + " leads outside the version's folder";
            }
            return std::nullopt;
        case ArchiveEntryKind::HardLink:
            // Named from the archive's root, like any entry.
            if (entry.link_target.empty() || entry.link_target.front() == '/' || climbs(entry.link_target)) {
                return "the link " + shown + " leads outside the version's folder";
            }
            return std::nullopt;
        case ArchiveEntryKind::Other:
            break;
    }
    return "the entry " + shown + " is neither a file, a folder nor a link";
}

}  // namespace quib
