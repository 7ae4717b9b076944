/*
 * Runs the one-time desktop set-up and the helpers it decides with. run_setup hides the window,
 * installs the tray, starts the updater, and gets the settings and roster, either from reads begun
 * earlier or by reading them here. It then registers the hotkey, sets the sign-in autostart, and
 * opens the popup when the roster does not count as paired. A store that cannot be reached defers
 * the hotkey and autostart to a callback that the unlock runs. A store that answers with an error
 * gets only the default hotkey.
 */
#include "core/shell/startup.hpp"

#include <array>

#include "core/shell/popup.hpp"
#include "core/shell/tray_menu.hpp"

namespace quib::shell {

std::optional<std::string> register_startup_hotkey(platform::Hotkey& hotkey, const state::Settings& settings) {
    // The stored hotkey is tried first. When it equals a fallback, that accelerator is tried
    // twice; a taken default Ctrl+Alt+F, for example, is attempted again before
    // Ctrl+Alt+Backslash.
    const std::array<std::string, 3> candidates{settings.hotkey, "Ctrl+Alt+F", "Ctrl+Alt+Backslash"};
    for (const auto& accelerator : candidates) {
        if (hotkey.register_hotkey(accelerator)) return accelerator;
    }
    return std::nullopt;
}

bool roster_counts_as_paired(const Result<std::optional<std::string>>& stored) {
    // A read error or an absent entry counts as not paired, so the popup opens.
    if (!stored || !stored.value()) return false;
    const std::string& text = *stored.value();
    constexpr std::string_view kSpace = " \t\n\r\f\v";
    const auto first = text.find_first_not_of(kSpace);
    if (first == std::string::npos) return false;
    const auto last = text.find_last_not_of(kSpace);
    // Only the trimmed text is compared: " \n[]\t " is not paired, while "[ ]" and "null" count as
    // paired.
    return std::string_view(text).substr(first, last - first + 1) != "[]";
}

StartupReads read_startup_entries(state::EntryStore& entries) {
    auto settings = state::read_settings(entries);
    return {std::move(settings), entries.read_entry(state::kRosterEntry)};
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

// The hotkey from the settings as first read, then the sign-in start from a
// fresh read: each step sees the settings as stored.
void apply_settings(platform::Hotkey& hotkey, platform::Autostart& autostart, state::EntryStore& entries,
                    const relay::DiagnosticSink& diagnostics, const state::Settings& first) {
    register_hotkey_or_warn(hotkey, first, diagnostics);
    // This second read can fail even though the first succeeded. In that case the hotkey is
    // registered but the autostart is left untouched.
    if (auto again = state::read_settings(entries)) apply_start_on_login(autostart, again.value());
}

}  // namespace

Status run_setup(StartupServices& s) {
    const auto step_done = [&s](std::string_view step) {
        if (s.step_done) s.step_done(step);
    };
    if (s.window != nullptr) s.window->hide();

    // A tray failure ends the step before the updater, the hotkey or the popup run, but after the
    // window was hidden.
    if (auto installed = s.tray.install(tray_menu(), s.tray_events); !installed) return installed.error();
    step_done("tray installed");

    if (s.start_updater) s.start_updater();
    step_done("updater started");

    // When early_reads is set, meanwhile runs before it, so the wait for those reads comes after
    // the page work.
    if (s.meanwhile) s.meanwhile();
    auto [settings, roster] = s.early_reads ? s.early_reads() : read_startup_entries(s.entries);
    step_done("entries read");
    if (settings) {
        apply_settings(s.hotkey, s.autostart, s.entries, s.diagnostics, settings.value());
    } else if (state::store_unreachable(settings.error()) && s.unlock_keyring) {
        s.diagnostics("[quib] warning: the keyring is locked or unavailable; the hotkey and the start at sign-in "
                      "wait until it is unlocked");
        // The callback holds references into the services, so they must outlive the unlock. It
        // reads the settings afresh instead of reusing the failed result.
        s.unlock_keyring([&hotkey = s.hotkey, &autostart = s.autostart, &entries = s.entries,
                          diagnostics = s.diagnostics] {
            if (auto read = state::read_settings(entries)) apply_settings(hotkey, autostart, entries, diagnostics, read.value());
        });
    } else {
        // The store answers but fails (two items for the entry, say): the
        // default hotkey keeps the popup one key away, and the sign-in start
        // stays as the user left it.
        register_hotkey_or_warn(s.hotkey, state::default_settings(), s.diagnostics);
    }

    step_done("hotkey and sign-in start applied");

    // A failed roster read, as with a locked store, also lands here and opens the popup.
    if (!roster_counts_as_paired(roster)) {
        (void)show_popup(s.window);
        step_done("popup shown");
    }
    return ok_status();
}

}  // namespace quib::shell
