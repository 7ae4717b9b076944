// quib-desktop: the tray program. Builds the Linux platform services and the
// core, then runs the GTK main loop until "Quit Quib".

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <iostream>
#include <memory>

#include "core/app/step_trace.hpp"
#include "core/app_version.hpp"
#include "core/common/event_names.hpp"
#include "core/desktop/hotkey_press.hpp"
#include "core/desktop/release_component.hpp"
#include "core/desktop/update_log.hpp"
#include "core/desktop/updater.hpp"
#include "core/update_source.hpp"
#include "core/platform/curl/curl_http_client.hpp"
#include "core/platform/linux/atspi_status_switch.hpp"
#include "core/platform/linux/gio_proxy_resolver.hpp"
#include "core/platform/linux/glib_signal_watch.hpp"
#include "core/platform/linux/glib_tasks.hpp"
#include "core/platform/linux/gtk_app.hpp"
#include "core/platform/linux/gtk_popup_window.hpp"
#include "core/platform/linux/install_layout.hpp"
#include "core/platform/linux/libpng_codec.hpp"
#include "core/platform/linux/libsecret_store.hpp"
#include "core/platform/linux/page_view.hpp"
#include "core/platform/linux/proc_own_memory.hpp"
#include "core/platform/linux/program_exec.hpp"
#include "core/platform/linux/sni_tray.hpp"
#include "core/platform/linux/x11_clipboard.hpp"
#include "core/platform/linux/x11_clipboard_listener.hpp"
#include "core/platform/linux/x11_foreground.hpp"
#include "core/platform/linux/versioned_install.hpp"
#include "core/platform/linux/webkit_process_environment.hpp"
#include "core/platform/linux/x11_hotkey.hpp"
#include "core/platform/linux/xdg_autostart.hpp"
#include "core/platform/linux/xdg_state_folder.hpp"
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

// The endpoint and the key are compiled in; only the test build lets the
// environment name others (a local update server and a key made per run).
std::string update_setting(const char* variable, std::string_view built_in) {
#ifdef QUIB_AUTOMATION
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] != '\0') return value;
#else
    (void)variable;
#endif
    return std::string(built_in);
}

std::optional<desktop::ReleaseSource> release_source() {
    auto key = desktop::read_minisign_public_key(update_setting("QUIB_UPDATE_PUBLIC_KEY", kUpdatePublicKey));
    if (auto* error = std::get_if<std::string>(&key)) {
        std::cerr << "[quib:update] the update key is unusable: " << *error << std::endl;
        return std::nullopt;
    }
    return desktop::ReleaseSource{update_setting("QUIB_UPDATE_ENDPOINT", kUpdateEndpoint), std::string(kUpdateTarget),
                                  std::get<desktop::MinisignPublicKey>(key), std::string(kAppVersion)};
}

// What the run asks of the process once its loop has ended.
struct Outcome {
    int status = 0;
    std::filesystem::path restart_into;  // a newly installed version, when one is to run next
};

Outcome run_app(int argc, char** argv);

// The benchmark's trace, when the run writes one: every step of the start,
// and on SIGUSR2 the process's own memory, which no other process may read
// (the engine keeps SIGUSR1 for its collector).
std::unique_ptr<app::StepTrace> g_trace;

void trace_step(std::string_view step) {
    if (g_trace) g_trace->step(step);
}

void trace_own_memory_on_request() {
    if (!g_trace) return;
    linux_platform::watch_signal(SIGUSR2, [] {
        if (const auto memory = linux_platform::read_own_memory()) {
            trace_step("memory pss=" + std::to_string(memory->pss_kib) + " private=" + std::to_string(memory->private_kib) +
                       " dirty=" + std::to_string(memory->private_dirty_kib));
        }
    });
}

}  // namespace

int main(int argc, char** argv) {
    linux_platform::settle_webkit_process_environment();
    g_trace = app::step_trace_from_environment();
    trace_step("main");
    if (auto kept = platform::keep_memory_private(); !kept) std::cerr << "[quib] warning: " << kept.error().message << '\n';
    const Outcome outcome = run_app(argc, argv);
    // Everything of this run is gone (the hotkey's grab, the tray, the
    // single-instance name): the new version starts as if launched.
    if (!outcome.restart_into.empty()) {
        const std::string why = linux_platform::exec_program(outcome.restart_into);
        std::cerr << "[quib:update] could not start " << outcome.restart_into.string() << ": " << why << std::endl;
        return 1;
    }
    return outcome.status;
}

namespace {

Outcome run_app(int argc, char** argv) {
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

    // Updates: from the release endpoint, into the per-user install this
    // program runs from; restarted into once the loop has ended.
    const auto state_folder = linux_platform::xdg_state_folder(state::kServiceName);
    desktop::UpdateLog update_log{state_folder.empty() ? state_folder : state_folder / "logs" / "update.log"};
    linux_platform::VersionedInstall installer{own_program()};
    const auto source = release_source();
    std::unique_ptr<desktop::ReleaseComponent> release;
    if (source) release = std::make_unique<desktop::ReleaseComponent>(http, installer, *source);
    std::unique_ptr<desktop::Updater> updater;
    bool restart = false;

    std::unique_ptr<linux_platform::GtkApp> app;
    app = std::make_unique<linux_platform::GtkApp>(
        [&]() -> Status {
            trace_step("application registered");
            trace_own_memory_on_request();
            // The store's round trips (a session with the keyring, a search,
            // the secrets) run on their own thread while the main thread
            // makes the window, the tray and the page; the set-up step waits
            // for them only where it needs them. The future joins the thread.
            std::future<shell::StartupReads> early_reads = std::async(std::launch::async, [&secrets] {
                state::EntryStore entries{secrets};
                return shell::read_startup_entries(entries);
            });
            window = std::make_unique<linux_platform::GtkPopupWindow>([&events] { events.emit(event::kBlur, Json(nullptr)); });
            if (g_trace) window->when_mapped([] { trace_step("window mapped"); });
            trace_step("window made");
            if (release) {
                desktop::UpdaterHooks hooks{
                    [&update_log](const std::string& line) { update_log.write(line); },
                    [&tasks, &tray](const std::string& label, bool enabled) {
                        tasks.post_main([&tray, label, enabled] { tray.set_item("update", label, enabled); });
                    },
                    [&tasks, &window] { tasks.post_main([&window] { (void)shell::show_popup(window.get()); }); },
                    // The install ran on the main thread; the loop ends there.
                    [&restart, &app] {
                        restart = true;
                        app->quit();
                    },
                    &events};
                updater = std::make_unique<desktop::Updater>(*release, tasks, std::move(hooks), std::string(kAppVersion));
            }
            core = std::make_unique<shell::CoreServices>(shell::Platform{secrets, tray, hotkey, autostart, tasks, http,
                                                                         desktop_services, window.get(),
                                                                         &accessibility, updater.get()});
            trace_step("core made");
            // The page: made and set loading once the tray is up, while the
            // store's answers are on their way.
            auto make_page = [&] {
                page = std::make_unique<linux_platform::PageView>(
                    linux_platform::PageView::Handlers{
                        [&core](const std::string& request, linux_platform::PageView::Reply reply) {
                            shell::handle_page_call(core->dispatcher(), request, std::move(reply));
                        },
                        [&window](std::string_view query) { return shell::answer_host_query(query, window.get()); }},
                    automation);
                if (g_trace) {
                    page->observe({[] { trace_step("page loaded"); },
                                   [](std::string_view event) { trace_step("event delivered " + std::string(event)); }});
                }
                trace_step("page view made");
                events.attach([&page](std::string_view event, const Json& payload) { page->emit(event, payload); });
                window->set_content(page->widget());
                page->load();
                trace_step("page load started");
            };
            tray_actions = std::make_unique<shell::TrayActions>(window.get(), events, *app, [&updater] {
                if (updater) updater->install_pending();
            });
            auto unlock_keyring = [&core, &tasks](std::function<void()> then) {
                core->keyring_unlock().after_next_success([&tasks, then] { tasks.post_main(then); });
                core->keyring_unlock().request([](Status) {});
            };
            auto start_updater = [&updater] {
                if (updater) updater->start();
            };
            shell::StartupServices startup{window.get(),   tray,           *tray_actions,
                                           hotkey,         autostart,      core->entries(),
                                           start_updater,  relay::write_to_stderr,
                                           unlock_keyring, trace_step,
                                           [&early_reads] { return early_reads.get(); },
                                           make_page};
            const Status set_up = shell::run_setup(startup);
            trace_step("setup done");
            return set_up;
        },
        [&window] { (void)shell::show_popup(window.get()); });

    trace_step("services made");
    // The program takes no arguments of its own; GApplication sees none.
    char* program_only[] = {argv[0], nullptr};
    const int status = app->run(1, program_only);
    // Shutting down, in one place. Whatever may still call into the core
    // stops before it goes: the updater's waits (a check that would otherwise
    // wait out its limit), the transfer loop (relay answers) and the worker
    // pool (async commands, clearing timers, checks). The clipboard watcher,
    // inside the core, is joined with it. Events stop reaching the page
    // before the page goes. The hotkey's listener and the press it reports to
    // are joined last, as the locals they are, in reverse order of declaration.
    if (updater) updater->stop();
    if (release) release->stop();
    http.stop();
    tasks.stop();
    core.reset();
    updater.reset();
    tray_actions.reset();
    events.detach();
    page.reset();
    window.reset();
    if (!restart) return {status, {}};
    app->release_instance_name();
    return {0, installer.installed_program()};
}

}  // namespace
