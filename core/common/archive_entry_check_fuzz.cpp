// The update package's entries, whatever the archive holds: each is checked
// alone, then those accepted are laid out in a model of the version's folder
// as the unpacker lays them out (never writing behind a link). Whatever the
// entries, every link in the folder resolves, as the kernel resolves it
// (following links on the way), to a place inside the folder.
//
// One entry a line: its kind ('f' file, 'd' folder, 'l' symbolic link, 'h'
// hard link, anything else another kind), its path, and for links a tab and
// the link's target.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/archive_entry_check.hpp"
#include "tests/fuzz/fuzz_check.hpp"

namespace {

using quib::ArchiveEntry;
using quib::ArchiveEntryKind;

using Place = std::vector<std::string>;  // components below the version's folder

std::vector<std::string_view> parts_of(std::string_view path) {
    std::vector<std::string_view> parts;
    while (!path.empty()) {
        const auto end = path.find('/');
        parts.push_back(path.substr(0, end));
        if (end == std::string_view::npos) break;
        path.remove_prefix(end + 1);
    }
    return parts;
}

struct Node {
    ArchiveEntryKind kind;
    std::string target;  // for symbolic links
};

class FolderModel {
public:
    // As the unpacker does: the entry's folders are made, nothing is written
    // behind a link or over what is there.
    void lay_out(const ArchiveEntry& entry) {
        Place place;
        for (auto part : parts_of(entry.path)) {
            if (part.empty() || part == ".") continue;
            place.emplace_back(part);
        }
        Place at;
        for (std::size_t i = 0; i + 1 < place.size(); ++i) {
            at.push_back(place[i]);
            auto found = nodes_.find(at);
            if (found == nodes_.end()) {
                nodes_[at] = {ArchiveEntryKind::Folder, {}};
            } else if (found->second.kind != ArchiveEntryKind::Folder) {
                return;  // behind a link, or under a file
            }
        }
        if (nodes_.count(place) != 0) return;
        nodes_[place] = {entry.kind, std::string(entry.link_target)};
    }

    // Every symbolic link resolves inside the folder.
    void check_links() const {
        for (const auto& [place, node] : nodes_) {
            if (node.kind != ArchiveEntryKind::SymbolicLink) continue;
            int budget = 40;
            Place from(place.begin(), place.end() - 1);
            FUZZ_REQUIRE(resolves_inside(from, node.target, budget));
        }
    }

private:
    // Walks `target` from the folder `at`, following links on the way as
    // the kernel does; false when it climbs above the version's folder. A
    // loop of links ends the walk (the kernel refuses it too).
    bool resolves_inside(Place& at, std::string_view target, int& budget) const {
        if (target.starts_with("/")) return false;
        for (auto part : parts_of(target)) {
            if (part.empty() || part == ".") continue;
            if (part == "..") {
                if (at.empty()) return false;
                at.pop_back();
                continue;
            }
            at.emplace_back(part);
            const auto found = nodes_.find(at);
            if (found == nodes_.end() || found->second.kind != ArchiveEntryKind::SymbolicLink) continue;
            if (--budget < 0) return true;
            at.pop_back();
            if (!resolves_inside(at, found->second.target, budget)) return false;
        }
        return true;
    }

    std::map<Place, Node> nodes_;
};

ArchiveEntryKind kind_of(char c) {
    switch (c) {
        case 'f': return ArchiveEntryKind::File;
        case 'd': return ArchiveEntryKind::Folder;
        case 'l': return ArchiveEntryKind::SymbolicLink;
        case 'h': return ArchiveEntryKind::HardLink;
        default: return ArchiveEntryKind::Other;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    FolderModel folder;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const auto line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.empty()) continue;
        const auto tab = line.find('\t');
        const auto path = line.substr(1, tab == std::string_view::npos ? std::string_view::npos : tab - 1);
        const auto target = tab == std::string_view::npos ? std::string_view() : line.substr(tab + 1);
        const ArchiveEntry entry{path, kind_of(line[0]), target};

        const auto refusal = quib::refuse_archive_entry(entry);
        if (refusal) {
            FUZZ_REQUIRE(!refusal->empty());
            continue;
        }
        FUZZ_REQUIRE(!path.starts_with("/") && entry.kind != ArchiveEntryKind::Other);
        for (auto part : parts_of(path)) FUZZ_REQUIRE(part != "..");
        folder.lay_out(entry);
    }
    folder.check_links();
    return 0;
}
