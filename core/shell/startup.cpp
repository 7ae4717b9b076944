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

namespace {

void register_hotkey_or_warn(platform::Hotkey& hotkey, const state::Settings& settings,
                             const relay::DiagnosticSink& diagnostics) {
    if (!register_startup_hotkey(hotkey, settings)) {
        diagnostics("[quib] warning: no global hotkey could be registered");
    }
}

void apply_start_on_login(platform::Autostart& autostart, const state::Settings& settings) {
    (void)(settings.start_on_login ? autostart.enable() : autostart.disable());
}

// The hotkey and the sign-in start, once the stored settings can be read.
void apply_stored_settings(platform::Hotkey& hotkey, platform::Autostart& autostart, state::EntryStore& entries,
                           const relay::DiagnosticSink& diagnostics) {
    auto settings = state::read_settings(entries);
    if (!settings) return;
    register_hotkey_or_warn(hotkey, settings.value(), diagnostics);
    if (auto again = state::read_settings(entries)) apply_start_on_login(autostart, again.value());
}

}  // namespace

Status run_setup(StartupServices& s) {
    if (s.window != nullptr) s.window->hide();

    if (auto error = s.tray.install(tray_menu_items(), s.tray_events)) return CoreError::other(*error);

    if (s.start_updater) s.start_updater();

    auto settings = state::read_settings(s.entries);
    if (settings) {
        register_hotkey_or_warn(s.hotkey, settings.value(), s.diagnostics);
        // Read afresh: each step sees the settings as stored.
        if (auto again = state::read_settings(s.entries)) apply_start_on_login(s.autostart, again.value());
    } else if (state::store_unreachable(settings.error()) && s.unlock_keyring) {
        s.diagnostics("[quib] warning: the keyring is locked or unavailable; the hotkey and the start at sign-in "
                      "wait until it is unlocked");
        s.unlock_keyring([&hotkey = s.hotkey, &autostart = s.autostart, &entries = s.entries,
                          diagnostics = s.diagnostics] { apply_stored_settings(hotkey, autostart, entries, diagnostics); });
    } else {
        // The store answers but fails (two items for the entry, say): the
        // default hotkey keeps the popup one key away, and the sign-in start
        // stays as the user left it.
        register_hotkey_or_warn(s.hotkey, state::default_settings(), s.diagnostics);
    }

    if (!roster_counts_as_paired(s.entries.read_entry(state::kRosterEntry))) (void)show_popup(s.window);
    return ok_status();
}

}  // namespace quib::shell
