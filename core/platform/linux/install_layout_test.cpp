#include "core/platform/linux/install_layout.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace quib::linux_platform {
namespace {

namespace fs = std::filesystem;

TEST(InstallLayout, TheSignInEntryNamesTheStableLauncherOfAPerUserInstall) {
    const fs::path prefix = fs::temp_directory_path() / ("quib-layout-" + std::to_string(::getpid()));
    fs::create_directories(prefix / "bin");
    fs::create_directories(prefix / "lib/quib-desktop/1.2.0");
    std::ofstream(prefix / "bin/quib-desktop") << "#!/bin/sh\n";
    const auto versioned = prefix / "lib/quib-desktop/1.2.0/quib-desktop";

    EXPECT_EQ(install_prefix(versioned), prefix);
    EXPECT_EQ(stable_launcher(versioned), prefix / "bin/quib-desktop");
    // Run from a build folder or a system package: the program itself.
    EXPECT_EQ(stable_launcher("/work/build/bin/quib-desktop"), fs::path("/work/build/bin/quib-desktop"));
    EXPECT_EQ(install_prefix("/usr/bin/quib-desktop"), fs::path());
    EXPECT_EQ(install_prefix("quib-desktop"), fs::path());
    // A versioned folder without its launcher is not an install of ours.
    fs::remove(prefix / "bin/quib-desktop");
    EXPECT_EQ(stable_launcher(versioned), versioned);
    fs::remove_all(prefix);
}

}  // namespace
}  // namespace quib::linux_platform
