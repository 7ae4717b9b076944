#pragma once

#include "core/platform/autostart.hpp"
#include "core/platform/hotkey.hpp"
#include "core/platform/http_client.hpp"
#include "core/platform/secret_store.hpp"
#include "core/platform/tasks.hpp"
#include "core/platform/tray.hpp"
#include "core/platform/window.hpp"
#include "core/relay/relay_client.hpp"
#include "core/shell/dispatcher.hpp"
#include "core/state/device_identity.hpp"
#include "core/state/entry_store.hpp"

namespace quib::shell {

// The platform services the core is built on; the composition root supplies
// real ones, tests supply fakes.
struct Platform {
    platform::SecretStore& secrets;
    platform::Tray& tray;
    platform::Hotkey& hotkey;
    platform::Autostart& autostart;
    platform::Tasks& tasks;
    platform::HttpClient& http;
    platform::PopupWindow* window = nullptr;  // null when there is no popup window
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

private:
    void bind_commands();

    Platform platform_;
    state::EntryStore entries_;
    state::DeviceIdentity identity_;
    relay::RelayClient relay_;
    Dispatcher dispatcher_;
};

}  // namespace quib::shell
