/*
 * Exercises RunKeyAutostart against the real Run key of the current user, under a value name
 * unique to this process. It checks the stored text, replacement on a second enable, removal, a
 * second disable that still succeeds, a non-ASCII path and the path of the running executable.
 */
#include "core/platform/windows/run_key_autostart.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>

namespace quib::windows_platform {
namespace {

// Answers nullopt when the value is absent. A value of another type answers a marker that no
// expected path equals. `size` counts bytes, not characters.
std::optional<std::wstring> run_value(const std::wstring& name) {
    wchar_t value[1024];
    DWORD size = sizeof(value);
    DWORD type = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, RunKeyAutostart::kRunKey, name.c_str(), RRF_RT_ANY, &type, value, &size) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    if (type != REG_SZ) return L"(not REG_SZ)";
    return std::wstring(value);
}

// A value name of its own, so that a real sign-in entry is never touched.
const std::wstring kName = L"Quib Security test " + std::to_wstring(GetCurrentProcessId());

TEST(RunKeyAutostart, EnableWritesTheQuotedProgramWithoutArgumentsAndDisableRemovesIt) {
    // The path has spaces, so the quotes in the stored line matter.
    RunKeyAutostart autostart{"C:\\Program Files\\Quib Security\\quib-desktop.exe", kName};
    ASSERT_TRUE(autostart.enable());
    EXPECT_EQ(run_value(kName), L"\"C:\\Program Files\\Quib Security\\quib-desktop.exe\"");

    // Enabling again replaces the entry instead of adding another.
    RunKeyAutostart moved{"D:\\Quib\\quib-desktop.exe", kName};
    ASSERT_TRUE(moved.enable());
    EXPECT_EQ(run_value(kName), L"\"D:\\Quib\\quib-desktop.exe\"");

    ASSERT_TRUE(moved.disable());
    EXPECT_EQ(run_value(kName), std::nullopt);
    // Removing what is not there is no failure.
    EXPECT_TRUE(moved.disable());
}

TEST(RunKeyAutostart, APathBeyondAsciiIsStoredAsUtf16) {
    // The constructor takes UTF-8, and "ü" must arrive as the single UTF-16 unit U+00FC, not as
    // two units, one per UTF-8 byte.
    RunKeyAutostart autostart{"C:\\Users\\Jürgen\\Quib\\quib-desktop.exe", kName};
    ASSERT_TRUE(autostart.enable());
    EXPECT_EQ(run_value(kName), L"\"C:\\Users\\J\u00fcrgen\\Quib\\quib-desktop.exe\"");
    EXPECT_TRUE(autostart.disable());
}

TEST(RunKeyAutostart, ThisProgramsPathIsTheExecutable) {
    const std::string path = this_program_path();
    ASSERT_GE(path.size(), 4u);
    EXPECT_EQ(path.substr(path.size() - 4), ".exe");
    // GetModuleFileNameW gives backslashes, and the conversion to UTF-8 keeps them.
    EXPECT_EQ(path.find('/'), std::string::npos) << path;
}

}  // namespace
}  // namespace quib::windows_platform
