// quib-call COMMAND [JSON-ARGS]
//
// Runs one command through the core's dispatcher with the real services and
// no window, for scripts, support and system tests. Prints the answer as JSON
// and exits 0, or prints the rejection (a CoreError object, or the bridge's
// text as a JSON string) and exits 1. Usage errors exit 2.

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "core/app/console_call.hpp"
#include "core/platform/curl/curl_http_client.hpp"
#include "core/platform/linux/atspi_status_switch.hpp"
#include "core/platform/linux/gio_proxy_resolver.hpp"
#include "core/platform/linux/install_layout.hpp"
#include "core/platform/linux/libpng_codec.hpp"
#include "core/platform/linux/libsecret_store.hpp"
#include "core/platform/linux/xdg_autostart.hpp"
#include "core/platform/null/null_clipboard.hpp"
#include "core/platform/null/null_event_sink.hpp"
#include "core/platform/null/null_hotkey.hpp"
#include "core/platform/null/null_tray.hpp"
#include "core/platform/process_privacy.hpp"
#include "core/shell/core_services.hpp"

namespace {

std::filesystem::path desktop_program() {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return "quib-desktop";
    return quib::linux_platform::stable_launcher(self.parent_path() / "quib-desktop");
}

}  // namespace

int main(int argc, char** argv) {
    // It may read and use the device key's seed like the tray program does.
    if (auto kept = quib::platform::keep_memory_private(); !kept) {
        std::cerr << "[quib] warning: " << kept.error().message << '\n';
    }
    auto call = quib::app::read_command_line(std::vector<std::string>(argv + 1, argv + argc));
    if (const int* done = std::get_if<int>(&call)) return *done;

    quib::linux_platform::LibsecretStore secrets{std::string(quib::state::kServiceName)};
    // A console has no tray, holds no global shortcut and cannot hold the
    // clipboard (on X11 its content lives in the program that owns it).
    quib::platform::NullTray tray;
    quib::platform::NullHotkey hotkey;
    quib::linux_platform::XdgAutostart autostart{desktop_program()};
    quib::linux_platform::GioProxyResolver desktop_proxy;
    quib::curl_platform::CurlHttpClient http{&desktop_proxy};
    quib::app::ConsoleTasks tasks;
    quib::platform::NullEventSink events;
    quib::platform::NullClipboard clipboard;
    quib::platform::NullClipboardListener clipboard_listener;
    quib::linux_platform::LibpngCodec png;
    const quib::shell::DesktopPlatform desktop{events, clipboard, clipboard_listener, png};
    quib::linux_platform::AtspiStatusSwitch accessibility;
    quib::shell::CoreServices core({secrets, tray, hotkey, autostart, tasks, http, desktop, nullptr, &accessibility});

    return quib::app::answer_call(core, tasks, std::get<quib::app::ConsoleCall>(call));
}
