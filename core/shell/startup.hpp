#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/common/result.hpp"
#include "core/platform/autostart.hpp"
#include "core/platform/hotkey.hpp"
#include "core/platform/tray.hpp"
#include "core/platform/window.hpp"
#include "core/relay/relay_client.hpp"
#include "core/state/entry_store.hpp"
#include "core/state/settings.hpp"

namespace quib::shell {

// The two entries the set-up step decides on: the settings (the hotkey) and
// the roster (whether to open the popup at once).
struct StartupReads {
    Result<state::Settings> settings;
    Result<std::optional<std::string>> roster;
};
StartupReads read_startup_entries(state::EntryStore& entries);

struct StartupServices {
    platform::PopupWindow* window;  // null when the window "main" is missing
    platform::Tray& tray;
    platform::TrayEvents& tray_events;
    platform::Hotkey& hotkey;
    platform::Autostart& autostart;
    state::EntryStore& entries;
    std::function<void()> start_updater;  // writes its start line and starts its schedule
    relay::DiagnosticSink diagnostics;
    // Asks the desktop to unlock the credential store (its own prompt, not
    // waited for here); `then` runs on the main thread after the first
    // unlock that succeeds, whoever asked for it.
    std::function<void(std::function<void()> then)> unlock_keyring;
    // Told the name of each step as it ends (the benchmark's trace); may be empty.
    std::function<void(std::string_view step)> step_done;
    // The store's round trips need not hold up the main thread: when set,
    // `early_reads` answers reads begun before the set-up step (waiting for
    // them if need be), and `meanwhile` (the page's making) runs before they
    // are waited for. When empty, the step reads the entries itself.
    std::function<StartupReads()> early_reads;
    std::function<void()> meanwhile;
};

// The set-up step, once, on the main thread before the loop delivers
// anything: hide the popup; the tray; the updater; what runs meanwhile; the
// hotkey with its fallbacks; the sign-in autostart; and the popup at once
// when no phone is paired. Fails only when the tray cannot be made. A locked credential store
// leaves the hotkey and the sign-in start until it is unlocked: acting on
// defaults would override what the user chose.
Status run_setup(StartupServices& services);

// Tries the stored hotkey, then "Ctrl+Alt+F", then "Ctrl+Alt+Backslash";
// answers the one registered. The settings are not changed.
std::optional<std::string> register_startup_hotkey(platform::Hotkey& hotkey, const state::Settings& settings);

// A stored roster counts as paired unless it is missing, unreadable, or (with
// the surrounding whitespace removed) empty or exactly "[]".
bool roster_counts_as_paired(const Result<std::optional<std::string>>& stored);

}  // namespace quib::shell
