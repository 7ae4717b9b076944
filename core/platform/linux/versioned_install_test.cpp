/*
 * Tests VersionedInstall against a fake per-user install in a temporary folder, using packages
 * built in memory by libarchive. They check three things: a good package lands beside the running
 * version and becomes current, a program outside a per-user install is left alone, and each
 * refused package leaves the link, the folders and installed_program as they were.
 */
#include "core/platform/linux/versioned_install.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

namespace quib::linux_platform {
namespace {

namespace fs = std::filesystem;

struct Entry {
    std::string path;
    char kind = 'f';  // f file, d folder, l symbolic link, h hard link
    std::string content;  // the file's bytes, or the link's target
};

// A gzip-compressed tar archive of the entries, made the way tar makes them.
std::vector<std::uint8_t> tar_gz(const std::vector<Entry>& entries) {
    // A fixed 1 MiB buffer: libarchive writes into it and reports the bytes used, and the vector
    // is cut to that length at the end.
    std::vector<std::uint8_t> out(1 << 20);
    size_t used = 0;
    archive* a = archive_write_new();
    archive_write_add_filter_gzip(a);
    archive_write_set_format_pax_restricted(a);
    archive_write_open_memory(a, out.data(), out.size(), &used);
    for (const auto& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.path.c_str());
        switch (e.kind) {
            case 'd': archive_entry_set_filetype(entry, AE_IFDIR); archive_entry_set_perm(entry, 0755); break;
            case 'l': archive_entry_set_filetype(entry, AE_IFLNK); archive_entry_set_symlink(entry, e.content.c_str()); break;
            // A hard link is a regular-file header naming its target, with no data of its own;
            // only 'f' entries get bytes below.
            case 'h': archive_entry_set_filetype(entry, AE_IFREG); archive_entry_set_hardlink(entry, e.content.c_str()); break;
            default:
                archive_entry_set_filetype(entry, AE_IFREG);
                // Files go in as 0777, so the mode check in the first test shows the installed
                // program does not keep that mode.
                archive_entry_set_perm(entry, 0777);
                archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
        }
        archive_write_header(a, entry);
        if (e.kind == 'f') archive_write_data(a, e.content.data(), e.content.size());
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
    out.resize(used);
    return out;
}

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A per-user install with version 1.0.0 running and an older 0.9.0 left over.
struct Install {
    // Named after the running test, so tests use separate folders; the constructor first clears
    // whatever an earlier run left.
    fs::path prefix = fs::temp_directory_path() /
                      ("quib-install-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::path versions = prefix / "lib" / "quib-desktop";
    fs::path running = versions / "1.0.0" / "quib-desktop";

    Install() {
        fs::remove_all(prefix);
        for (const char* version : {"0.9.0", "1.0.0"}) {
            fs::create_directories(versions / version);
            std::ofstream(versions / version / "quib-desktop") << "program " << version;
        }
        // A relative link, the same form switch_current makes.
        fs::create_directory_symlink("1.0.0", versions / "current");
    }
    ~Install() { fs::remove_all(prefix); }

    std::vector<std::string> folders() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(versions)) names.push_back(entry.path().filename().string());
        // Sorted, so comparisons do not depend on directory order.
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST(VersionedInstall, PutsTheNewVersionBesideTheRunningOneAndSwitchesToIt) {
    Install install;
    VersionedInstall installer{install.running};
    // The link points to ../quib-call, which stays inside the version's folder and so is accepted.
    const auto package = tar_gz({{"quib-desktop", 'f', "program 1.2.0"}, {"quib-call", 'f', "call 1.2.0"},
                                 {"share/", 'd', ""}, {"share/link", 'l', "../quib-call"}});
    // value_or turns success into a word, so a refusal shows its text when the check fails.
    EXPECT_EQ(installer.install("1.2.0", package).value_or("installed"), "installed");
    EXPECT_EQ(fs::read_symlink(install.versions / "current"), "1.2.0");
    EXPECT_EQ(read_all(install.versions / "current" / "quib-desktop"), "program 1.2.0");
    EXPECT_EQ(read_all(install.versions / "1.2.0" / "share" / "link"), "call 1.2.0");
    // 0.9.0 is deleted; 1.0.0 stays as the running version.
    EXPECT_EQ(install.folders(), (std::vector<std::string>{"1.0.0", "1.2.0", "current"}));
    EXPECT_EQ(installer.installed_program(), install.versions / "1.2.0" / "quib-desktop");
    struct stat program {};
    ASSERT_EQ(stat((install.versions / "1.2.0" / "quib-desktop").c_str(), &program), 0);
    EXPECT_EQ(program.st_mode & 07777, 0755u);  // runnable, and writable by its owner alone
}

TEST(VersionedInstall, ACopyOutsideAPerUserInstallIsNotReplaced) {
    Install install;
    // A program under build/bin is not in a per-user install, so install refuses before touching
    // anything.
    VersionedInstall installer{install.prefix / "build" / "bin" / "quib-desktop"};
    EXPECT_EQ(installer.install("1.2.0", tar_gz({{"quib-desktop", 'f', "program 1.2.0"}})).value_or(""),
              "this copy runs from " + (install.prefix / "build" / "bin").string() + ", not from a per-user install");
    EXPECT_EQ(install.folders(), (std::vector<std::string>{"0.9.0", "1.0.0", "current"}));
}

TEST(VersionedInstall, ARefusedPackageLeavesTheInstallAsItWas) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> package;
        std::string refusal;
    };
    auto truncated = tar_gz({{"quib-desktop", 'f', std::string(100000, 'x')}});
    // Half a gzip stream, which unpacking cannot finish.
    truncated.resize(truncated.size() / 2);
    // In "a write through a link", d/up points to the version folder itself, which is still
    // inside, yet writing through it is refused.
    const Case cases[]{
        {"an absolute path", tar_gz({{"quib-desktop", 'f', "p"}, {"/tmp/quib-planted", 'f', "x"}}),
         "the entry /tmp/quib-planted is an absolute path"},
        {"a climbing path", tar_gz({{"quib-desktop", 'f', "p"}, {"../1.0.0/quib-desktop", 'f', "x"}}),
         "the entry ../1.0.0/quib-desktop climbs out with \"..\""},
        {"a link leading out", tar_gz({{"quib-desktop", 'f', "p"}, {"lib", 'l', "../1.0.0"}}),
         "the link lib leads outside the version's folder"},
        {"a write through a link", tar_gz({{"d/", 'd', ""}, {"d/up", 'l', ".."}, {"d/up/quib-desktop", 'f', "x"}}),
         "the entry d/up/quib-desktop lies behind a link"},
        {"a hard link leading out", tar_gz({{"quib-desktop", 'h', "/etc/passwd"}}),
         "the link quib-desktop leads outside the version's folder"},
        {"no program", tar_gz({{"quib-call", 'f', "call"}}), "the package holds no quib-desktop program"},
        {"a truncated archive", truncated, "the package cannot be unpacked: "},
    };
    for (const auto& c : cases) {
        // A fresh install per case, so one case's leftovers cannot hide another's.
        Install install;
        VersionedInstall installer{install.running};
        const auto refusal = installer.install("1.2.0", c.package).value_or("installed");
        // Only the start is compared, because the truncated case's refusal goes on with the
        // library's own message.
        EXPECT_EQ(refusal.substr(0, c.refusal.size()), c.refusal) << c.name << ": " << refusal;
        EXPECT_EQ(fs::read_symlink(install.versions / "current"), "1.0.0") << c.name;
        EXPECT_EQ(install.folders(), (std::vector<std::string>{"0.9.0", "1.0.0", "current"})) << c.name;
        // The absolute entry must not have been written anywhere.
        EXPECT_FALSE(fs::exists("/tmp/quib-planted")) << c.name;
        EXPECT_TRUE(installer.installed_program().empty()) << c.name;
    }
}

}  // namespace
}  // namespace quib::linux_platform
