#pragma once

#include <memory>

#include "core/desktop/clipboard_watcher.hpp"
#include "core/desktop/secret_copy.hpp"
#include "core/desktop/updater.hpp"
#include "core/platform/accessibility_switch.hpp"
#include "core/platform/autostart.hpp"
#include "core/platform/clipboard.hpp"
#include "core/platform/clipboard_listener.hpp"
#include "core/platform/event_sink.hpp"
#include "core/platform/hotkey.hpp"
#include "core/platform/http_client.hpp"
#include "core/platform/png_codec.hpp"
#include "core/platform/secret_store.hpp"
#include "core/platform/tasks.hpp"
#include "core/platform/tray.hpp"
#include "core/platform/window.hpp"
#include "core/relay/relay_client.hpp"
#include "core/shell/dispatcher.hpp"
#include "core/state/device_identity.hpp"
#include "core/state/entry_store.hpp"
#include "core/state/keyring_unlock.hpp"

namespace quib::shell {

// The services of the desktop integration: where events go, the clipboard,
// its listener and the PNG codec. Programs without a desktop pass the null
// services of core/platform/null.
struct DesktopPlatform {
    platform::EventSink& events;
    platform::Clipboard& clipboard;
    platform::ClipboardListener& clipboard_listener;
    platform::PngCodec& png;
};

// The platform services the core is built on; the composition root supplies
// real ones, tests supply fakes.
struct Platform {
    platform::SecretStore& secrets;
    platform::Tray& tray;
    platform::Hotkey& hotkey;
    platform::Autostart& autostart;
    platform::Tasks& tasks;
    platform::HttpClient& http;
    DesktopPlatform desktop;
    platform::PopupWindow* window = nullptr;  // null when there is no popup window
    // The desktop's accessibility support, which reading browser addresses
    // needs; null where the platform has no such switch.
    platform::AccessibilitySwitch* accessibility = nullptr;
    // Null where nothing updates (quib-call): update_status answers "idle",
    // the other update commands are unbound.
    desktop::Updater* updater = nullptr;
};

// The core's shared services and the dispatcher with every built command bound.
class CoreServices {
public:
    explicit CoreServices(Platform platform, relay::RelayClient::Clock clock = relay::RelayClient::system_seconds,
                          relay::DiagnosticSink diagnostics = relay::write_to_stderr);
    CoreServices(const CoreServices&) = delete;
    CoreServices& operator=(const CoreServices&) = delete;

    Dispatcher& dispatcher() { return dispatcher_; }
    state::EntryStore& entries() { return entries_; }
    state::DeviceIdentity& identity() { return identity_; }
    state::KeyringUnlock& keyring_unlock() { return keyring_unlock_; }
    desktop::SecretCopy& secret_copy() { return secret_copy_; }
    desktop::ClipboardWatcher& clipboard_watcher() { return watcher_; }

private:
    void bind_stored_commands();
    void bind_window_commands();
    void bind_update_commands();
    void bind_relay_commands();
    void bind_desktop_commands();

    Platform platform_;
    state::EntryStore entries_;
    state::DeviceIdentity identity_;
    relay::RelayClient relay_;
    Dispatcher dispatcher_;
    desktop::SecretCopy secret_copy_;
    desktop::ClipboardWatcher watcher_;
    // Last: a prompt still waiting is dismissed before anything it reports to goes.
    state::KeyringUnlock keyring_unlock_;
};

}  // namespace quib::shell
