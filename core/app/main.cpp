// quib-desktop: the tray program. Builds the Linux platform services and the
// core, then runs the GTK main loop until "Quit Quib".

#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>

#include "core/common/event_names.hpp"
#include "core/desktop/hotkey_press.hpp"
#include "core/platform/curl/curl_http_client.hpp"
#include "core/platform/linux/atspi_status_switch.hpp"
#include "core/platform/linux/gio_proxy_resolver.hpp"
#include "core/platform/linux/glib_tasks.hpp"
#include "core/platform/linux/gtk_app.hpp"
#include "core/platform/linux/gtk_popup_window.hpp"
#include "core/platform/linux/install_layout.hpp"
#include "core/platform/linux/libpng_codec.hpp"
#include "core/platform/linux/libsecret_store.hpp"
#include "core/platform/linux/page_view.hpp"
#include "core/platform/linux/sni_tray.hpp"
#include "core/platform/linux/x11_clipboard.hpp"
#include "core/platform/linux/x11_clipboard_listener.hpp"
#include "core/platform/linux/x11_foreground.hpp"
#include "core/platform/linux/x11_hotkey.hpp"
#include "core/platform/linux/xdg_autostart.hpp"
#include "core/platform/process_privacy.hpp"
#include "core/shell/core_services.hpp"
#include "core/shell/page_bridge.hpp"
#include "core/shell/page_events.hpp"
#include "core/shell/popup.hpp"
#include "core/shell/startup.hpp"
#include "core/shell/tray_menu.hpp"

namespace {

using namespace quib;

std::filesystem::path own_program() {
    std::error_code error;
    auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path("quib-desktop") : self;
}

bool automation_requested(int argc, char** argv) {
#ifdef QUIB_AUTOMATION
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--automation") == 0) return true;
    }
#else
    (void)argc;
    (void)argv;
#endif
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (auto kept = platform::keep_memory_private(); !kept) std::cerr << "[quib] warning: " << kept.error().message << '\n';
    const bool automation = automation_requested(argc, argv);
    linux_platform::register_app_resources();

    linux_platform::LibsecretStore secrets{std::string(state::kServiceName)};
    linux_platform::SniTray tray{relay::write_to_stderr};
    // A per-user install starts at sign-in through its stable launcher, so
    // that an update does not leave the entry pointing at an old version.
    linux_platform::XdgAutostart autostart{linux_platform::stable_launcher(own_program())};
    linux_platform::GioProxyResolver desktop_proxy;
    curl_platform::CurlHttpClient http{&desktop_proxy};
    linux_platform::GlibTasks tasks;
    linux_platform::LibpngCodec png;
    linux_platform::X11Clipboard clipboard{png};
    linux_platform::X11ClipboardListener clipboard_listener{png};
    linux_platform::X11Foreground foreground;
    linux_platform::AtspiStatusSwitch accessibility;

    std::unique_ptr<linux_platform::GtkPopupWindow> window;
    std::unique_ptr<linux_platform::PageView> page;
    std::unique_ptr<shell::CoreServices> core;
    std::unique_ptr<shell::TrayActions> tray_actions;
    shell::PageEvents events{tasks};
    const shell::DesktopPlatform desktop_services{events, clipboard, clipboard_listener, png};

    // A press of the global hotkey: the window in front, "quib://hotkey",
    // then the context capture on its own threads.
    desktop::HotkeyPress hotkey_press{foreground, events};
    linux_platform::X11Hotkey hotkey{[&hotkey_press](platform::KeyState state) { hotkey_press.on_hotkey_pressed(state); }};

    std::unique_ptr<linux_platform::GtkApp> app;
    app = std::make_unique<linux_platform::GtkApp>(
        [&]() -> Status {
            window = std::make_unique<linux_platform::GtkPopupWindow>([&events] { events.emit(event::kBlur, Json(nullptr)); });
            core = std::make_unique<shell::CoreServices>(shell::Platform{
                secrets, tray, hotkey, autostart, tasks, http, desktop_services, window.get(), &accessibility});
            page = std::make_unique<linux_platform::PageView>(
                linux_platform::PageView::Handlers{
                    [&core](const std::string& request, linux_platform::PageView::Reply reply) {
                        shell::handle_page_call(core->dispatcher(), request, std::move(reply));
                    },
                    [&window](std::string_view query) { return shell::answer_host_query(query, window.get()); }},
                automation);
            events.attach([&page](std::string_view event, const Json& payload) { page->emit(event, payload); });
            window->set_content(page->widget());
            page->load();
            tray_actions = std::make_unique<shell::TrayActions>(window.get(), events, *app, [] {});
            auto unlock_keyring = [&core, &tasks](std::function<void()> then) {
                core->keyring_unlock().after_next_success([&tasks, then] { tasks.post_main(then); });
                core->keyring_unlock().request([](Status) {});
            };
            shell::StartupServices startup{window.get(), tray,    *tray_actions,         hotkey,
                                           autostart,    core->entries(), [] {}, relay::write_to_stderr,
                                           unlock_keyring};
            return shell::run_setup(startup);
        },
        [&window] { (void)shell::show_popup(window.get()); });

    // The program takes no arguments of its own; GApplication sees none.
    char* program_only[] = {argv[0], nullptr};
    const int status = app->run(1, program_only);
    // Shutting down, in one place. Whatever may still call into the core
    // stops before it goes: the transfer loop (relay answers) and the worker
    // pool (async commands, clearing timers). The clipboard watcher, inside
    // the core, is joined with it. Events stop reaching the page before the
    // page goes. The hotkey's listener and the press it reports to are
    // joined last, as the locals they are, in reverse order of declaration.
    http.stop();
    tasks.stop();
    core.reset();
    tray_actions.reset();
    events.detach();
    page.reset();
    window.reset();
    return status;
}
