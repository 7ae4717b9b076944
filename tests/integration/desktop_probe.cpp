// quib-desktop-probe: the core with the real Linux services (X11 hotkey,
// clipboard and foreground window, AT-SPI, the credential store) on a GLib
// main loop, without the page. Tests drive it on standard input and read
// standard output:
//   COMMAND [JSON-ARGS]     one command through the dispatcher; answered by
//                           "REPLY ok JSON" or "REPLY error JSON"
//   !register ACCELERATOR   the hotkey service alone; answered "REGISTERED true|false"
//   !read                   the clipboard's text as the core reads it; answered
//                           "READ JSON-STRING" or "READ null"
//   !quit                   ends the program
// Every event the core emits is printed as "EVENT MILLISECONDS NAME PAYLOAD",
// with milliseconds since the probe started. Start-up runs the real set-up
// step (the hotkey from the settings, with fallbacks and the warning line on
// standard error) and then prints "READY".

#include <glib.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "core/desktop/foreground_context.hpp"
#include "core/desktop/hotkey_press.hpp"
#include "core/platform/curl/curl_http_client.hpp"
#include "core/platform/linux/atspi_status_switch.hpp"
#include "core/platform/linux/gio_proxy_resolver.hpp"
#include "core/platform/linux/glib_tasks.hpp"
#include "core/platform/linux/libpng_codec.hpp"
#include "core/platform/linux/libsecret_store.hpp"
#include "core/platform/linux/x11_clipboard.hpp"
#include "core/platform/linux/x11_clipboard_listener.hpp"
#include "core/platform/linux/x11_foreground.hpp"
#include "core/platform/linux/x11_hotkey.hpp"
#include "core/platform/null/null_autostart.hpp"
#include "core/platform/null/null_tray.hpp"
#include "core/shell/core_services.hpp"
#include "core/shell/startup.hpp"

namespace {

using namespace quib;

std::mutex output_mutex;
const auto started = std::chrono::steady_clock::now();

void print_line(const std::string& line) {
    std::lock_guard lock(output_mutex);
    std::cout << line << std::endl;
}

class PrintedEvents final : public platform::EventSink {
public:
    void emit(std::string_view event, const Json& payload) override {
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "%.3f", ms);
        print_line("EVENT " + std::string(stamp) + " " + std::string(event) + " " + payload.dump());
    }
};

}  // namespace

int main() {
    linux_platform::LibsecretStore secrets{std::string(state::kServiceName)};
    platform::NullTray tray;
    platform::NullTrayEvents tray_events;
    platform::NullAutostart autostart;
    linux_platform::GioProxyResolver desktop_proxy;
    curl_platform::CurlHttpClient http{&desktop_proxy};
    linux_platform::GlibTasks tasks;
    linux_platform::LibpngCodec png;
    linux_platform::X11Clipboard clipboard{png};
    linux_platform::X11ClipboardListener listener{png};
    linux_platform::X11Foreground foreground;
    PrintedEvents events;
    desktop::HotkeyPress press{foreground, events};
    linux_platform::X11Hotkey hotkey{[&press](platform::KeyState state) { press.on_hotkey_pressed(state); }};
    const shell::DesktopPlatform desktop_services{events, clipboard, listener, png};
    linux_platform::AtspiStatusSwitch accessibility;
    shell::CoreServices core({secrets, tray, hotkey, autostart, tasks, http, desktop_services, nullptr, &accessibility});

    shell::StartupServices startup{nullptr,         tray,   tray_events, hotkey, autostart,
                                   core.entries(), nullptr, [](const std::string& line) { std::cerr << line << "\n"; },
                                   {},             {},      {},
                                   {}};
    (void)shell::run_setup(startup);
    print_line("READY");

    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    std::thread input([&] {
        std::string line;
        while (std::getline(std::cin, line)) {
            if (line == "!quit") break;
            tasks.post_main([&, line] {
                if (line == "!read") {
                    const auto text = clipboard.read_text();
                    print_line("READ " + (text ? Json(*text) : Json(nullptr)).dump());
                    return;
                }
                if (line.starts_with("!register ")) {
                    print_line(std::string("REGISTERED ") + (hotkey.register_hotkey(line.substr(10)) ? "true" : "false"));
                    return;
                }
                const auto space = line.find(' ');
                const std::string name = line.substr(0, space);
                Json args = Json::object();
                if (space != std::string::npos) {
                    auto parsed = read_json(line.substr(space + 1));
                    if (parsed) args = std::move(parsed).value();
                }
                core.dispatcher().dispatch(name, args, [](shell::Reply reply) {
                    print_line(std::string("REPLY ") + (reply.ok ? "ok " : "error ") + reply.json);
                });
            });
        }
        tasks.post_main([loop] { g_main_loop_quit(loop); });
    });
    g_main_loop_run(loop);
    input.join();
    g_main_loop_unref(loop);
    // Nothing may call into the core once it goes.
    http.stop();
    tasks.stop();
    return 0;
}
