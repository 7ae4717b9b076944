#include "core/shell/startup.hpp"

#include <array>

#include "core/shell/popup.hpp"
#include "core/shell/tray_menu.hpp"

namespace quib::shell {

std::optional<std::string> register_startup_hotkey(platform::Hotkey& hotkey, const state::Settings& settings) {
    const std::array<std::string, 3> candidates{settings.hotkey, "Ctrl+Alt+F", "Ctrl+Alt+Backslash"};
    for (const auto& accelerator : candidates) {
        if (hotkey.register_hotkey(accelerator)) return accelerator;
    }
    return std::nullopt;
}

bool roster_counts_as_paired(const Result<std::optional<std::string>>& stored) {
    if (!stored || !stored.value()) return false;
    const std::string& text = *stored.value();
    constexpr std::string_view kSpace = " \t\n\r\f\v";
    const auto first = text.find_first_not_of(kSpace);
    if (first == std::string::npos) return false;
    const auto last = text.find_last_not_of(kSpace);
    return std::string_view(text).substr(first, last - first + 1) != "[]";
}

Status run_setup(StartupServices& s) {
    if (s.window != nullptr) s.window->hide();

    if (auto error = s.tray.install(tray_menu_items(), s.tray_events)) return CoreError::other(*error);

    if (s.start_updater) s.start_updater();

    if (!register_startup_hotkey(s.hotkey, state::load_settings(s.entries))) {
        s.diagnostics("[quib] warning: no global hotkey could be registered");
    }

    // Read afresh: each step sees the settings as stored.
    (void)(state::load_settings(s.entries).start_on_login ? s.autostart.enable() : s.autostart.disable());

    if (!roster_counts_as_paired(s.entries.read_entry(state::kRosterEntry))) (void)show_popup(s.window);
    return ok_status();
}

}  // namespace quib::shell
