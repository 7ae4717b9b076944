/*
 * Writes and removes the XDG autostart entry that starts the program at sign-in. entry_path picks
 * the location from the environment and desktop_exec_value builds the Exec= value. enable writes
 * the entry to a ".tmp" sibling and then renames it onto the entry path, and disable deletes the
 * entry.
 */
#include "core/platform/linux/xdg_autostart.hpp"


#include <cstdlib>
#include <fstream>
#include <system_error>

namespace quib::linux_platform {

std::filesystem::path XdgAutostart::entry_path() {
    std::filesystem::path config;
    // XDG_CONFIG_HOME is used only when it is absolute; HOME only has to be non-empty.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
        config = xdg;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
        config = std::filesystem::path(home) / ".config";
    } else {
        // An empty path makes both enable and disable return false.
        return {};
    }
    return config / "autostart" / "com.quibsecurity.desktop.desktop";
}

std::string desktop_exec_value(const std::string& program) {
    // An empty program is never plain, so it comes out as two quote marks.
    bool plain = !program.empty();
    for (const char c : program) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                        c == '.' || c == '_' || c == '-' || c == '+';
        plain = plain && ok;
    }
    if (plain) return program;
    // Inside a quoted argument ", `, $ and \ take a backslash; the file format
    // then escapes every backslash once more.
    std::string quoted = "\"";
    for (const char c : program) {
        if (c == '"' || c == '`' || c == '$') {
            // A quote mark becomes two backslashes and the quote in the file; a desktop reader
            // turns the pair back into one escaping backslash.
            quoted += "\\\\";
        } else if (c == '\\') {
            // Three backslashes plus the character itself, so each backslash in the path becomes
            // four.
            quoted += "\\\\\\";
        } else if (c == '%') {
            quoted += '%';  // a literal percent sign is written twice
        }
        quoted += c;
    }
    return quoted + "\"";
}

bool XdgAutostart::enable() {
    const auto path = entry_path();
    if (path.empty()) return false;
    std::error_code error;
    // Succeeds without error when the autostart folder already exists.
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) return false;
    const auto temporary = path.string() + ".tmp";
    {
        // Truncating overwrites a temporary file left behind by an earlier run.
        std::ofstream out(temporary, std::ios::trunc);
        out << "[Desktop Entry]\n"
               "Type=Application\n"
               "Name=Quib Security\n"
               "Comment=Companion of the Quib password vault on your phone\n"
               "Exec=" << desktop_exec_value(program_.string()) << "\n"
               "Terminal=false\n"
               "X-GNOME-Autostart-enabled=true\n";
        // A failed write returns before the rename, so an existing entry is left as it was.
        if (!out.flush()) return false;
    }
    std::filesystem::rename(temporary, path, error);
    if (error) std::filesystem::remove(temporary, error);
    return !error;
}

bool XdgAutostart::disable() {
    const auto path = entry_path();
    if (path.empty()) return false;
    std::error_code error;
    std::filesystem::remove(path, error);  // a missing entry is already disabled
    return !error;
}

}  // namespace quib::linux_platform
