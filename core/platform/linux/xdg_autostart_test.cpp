/*
 * Checks how desktop_exec_value quotes and escapes paths, then writes and removes a real entry
 * under a temporary XDG_CONFIG_HOME, restoring the variable afterwards.
 */
#include "core/platform/linux/xdg_autostart.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace quib::linux_platform {
namespace {

TEST(DesktopExec, QuotesOnlyWhatNeedsIt) {
    EXPECT_EQ(desktop_exec_value("/usr/bin/quib-desktop"), "/usr/bin/quib-desktop");
    EXPECT_EQ(desktop_exec_value("/opt/Quib Security/quib-desktop"), "\"/opt/Quib Security/quib-desktop\"");
    // Inside quotes ", `, $ and \ are escaped, and the file format doubles each backslash.
    EXPECT_EQ(desktop_exec_value(R"(/a"b)"), R"("/a\\"b")");
    EXPECT_EQ(desktop_exec_value(R"(/a$b`c)"), R"("/a\\$b\\`c")");
    // The single backslash in the input comes out as four, two escape levels stacked.
    EXPECT_EQ(desktop_exec_value(R"(/a\b)"), R"("/a\\\\b")");
    EXPECT_EQ(desktop_exec_value("/100%/q"), "\"/100%%/q\"");
}

TEST(XdgAutostart, WritesAndRemovesTheEntryUnderXdgConfigHome) {
    // The process id keeps separate test processes from sharing one folder.
    const auto dir = std::filesystem::temp_directory_path() / ("quib-autostart-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // The value is copied because setenv may invalidate the pointer getenv returned.
    const std::string saved = old != nullptr ? old : "";
    ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);

    XdgAutostart autostart("/opt/quib/quib-desktop");
    const auto entry = dir / "autostart" / "com.quibsecurity.desktop.desktop";
    EXPECT_EQ(XdgAutostart::entry_path(), entry);
    ASSERT_TRUE(autostart.enable());
    std::ifstream in(entry);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("[Desktop Entry]\nType=Application\n"), std::string::npos);
    // A path of plain characters appears unquoted on the Exec= line.
    EXPECT_NE(text.str().find("\nExec=/opt/quib/quib-desktop\n"), std::string::npos);
    EXPECT_TRUE(autostart.disable());
    EXPECT_FALSE(std::filesystem::exists(entry));
    // A second disable still reports success, because removing a missing file is no error.
    EXPECT_TRUE(autostart.disable());  // already gone

    // Restores the earlier variable, or unsets it if it was unset, so later tests see the original
    // environment.
    if (old != nullptr) ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1); else ::unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quib::linux_platform
