/*
 * One table-driven test runs refuse_archive_entry over accepted and refused entries and compares
 * the exact refusal text. An empty string stands for acceptance, so both the verdict and the
 * logged wording are fixed.
 */
#include "core/common/archive_entry_check.hpp"

#include <gtest/gtest.h>

namespace quib {
namespace {

TEST(ArchiveEntryCheck, KeepsEveryEntryInsideTheVersionFolder) {
    using Kind = ArchiveEntryKind;
    struct Case {
        ArchiveEntry entry;
        std::string refusal;  // empty: allowed
    };
    // Link targets are walked from the link's own folder. a/b/fine climbs two levels and stays at
    // the top, while a/b/escape climbs three and leaves. a/dips leaves on its second climb from a,
    // even though it names a again. out and a/b/back climb right after naming a folder, which may
    // be a link such as a/up, so both are refused. ok/..hidden passes because only a whole ".."
    // component counts, and "./" reduces to no name.
    const Case cases[]{
        {{"quib-desktop", Kind::File, ""}, ""},
        {{"./share/icon.png", Kind::File, ""}, ""},
        {{"share/", Kind::Folder, ""}, ""},
        {{"lib/current.so", Kind::SymbolicLink, "libquib.so.1"}, ""},
        {{"lib/x/up.so", Kind::SymbolicLink, "../libquib.so.1"}, ""},
        {{"copy", Kind::HardLink, "quib-desktop"}, ""},
        {{"/etc/passwd", Kind::File, ""}, "the entry /etc/passwd is an absolute path"},
        {{"../quib-desktop", Kind::File, ""}, "the entry ../quib-desktop climbs out with \"..\""},
        {{"share/../../x", Kind::File, ""}, "the entry share/../../x climbs out with \"..\""},
        {{"share/..", Kind::Folder, ""}, "the entry share/.. climbs out with \"..\""},
        {{"ok/..hidden", Kind::File, ""}, ""},
        {{"escape", Kind::SymbolicLink, "/home/someone/.bashrc"}, "the link escape leads outside the version's folder"},
        {{"escape", Kind::SymbolicLink, "../1.0.0/quib-desktop"}, "the link escape leads outside the version's folder"},
        {{"a/b/escape", Kind::SymbolicLink, "../../../x"}, "the link a/b/escape leads outside the version's folder"},
        {{"a/b/fine", Kind::SymbolicLink, "../../x"}, ""},
        {{"a/dips", Kind::SymbolicLink, "../../a/x"}, "the link a/dips leads outside the version's folder"},
        {{"a/up", Kind::SymbolicLink, ".."}, ""},
        {{"out", Kind::SymbolicLink, "a/up/.."}, "the link out leads outside the version's folder"},
        {{"a/b/back", Kind::SymbolicLink, "../x/../y"}, "the link a/b/back leads outside the version's folder"},
        {{"empty", Kind::SymbolicLink, ""}, "the link empty leads outside the version's folder"},
        {{"hard", Kind::HardLink, "/etc/shadow"}, "the link hard leads outside the version's folder"},
        {{"hard", Kind::HardLink, "../other/quib-desktop"}, "the link hard leads outside the version's folder"},
        {{"fifo", Kind::Other, ""}, "the entry fifo is neither a file, a folder nor a link"},
        {{"", Kind::File, ""}, "an entry without a name"},
        {{"./", Kind::Folder, ""}, "an entry without a name"},
    };
    for (const auto& c : cases) {
        const auto refusal = refuse_archive_entry(c.entry);
        // value_or("") turns acceptance into the empty string the table uses, and the streamed
        // path and target name the failing case.
        EXPECT_EQ(refusal.value_or(""), c.refusal) << c.entry.path << " -> " << c.entry.link_target;
    }
}

}  // namespace
}  // namespace quib
