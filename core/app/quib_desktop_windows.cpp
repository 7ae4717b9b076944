// quib-desktop.exe: the tray program on Windows. Builds the Win32 services
// and the core, then runs the main thread's message loop until "Quit Quib".
// The tray, the global hotkey, the clipboard, the credential store and the
// relay work; the popup's page waits for the WebView2 host, so the popup
// shows a plain card and the core's events have no page to go to yet.

#include <windows.h>

#include <iostream>
#include <memory>

#include "core/common/event_names.hpp"
#include "core/desktop/hotkey_press.hpp"
#include "core/platform/process_privacy.hpp"
#include "core/platform/windows/credential_manager_store.hpp"
#include "core/platform/windows/run_key_autostart.hpp"
#include "core/platform/windows/thread_pool_tasks.hpp"
#include "core/platform/windows/tray_icon.hpp"
#include "core/platform/windows/wic_png_codec.hpp"
#include "core/platform/windows/win32_clipboard.hpp"
#include "core/platform/windows/win32_clipboard_listener.hpp"
#include "core/platform/windows/win32_foreground.hpp"
#include "core/platform/windows/win32_hotkey.hpp"
#include "core/platform/windows/win32_message_loop.hpp"
#include "core/platform/windows/win32_popup_window.hpp"
#include "core/platform/windows/win32_single_instance.hpp"
#include "core/platform/windows/win32_tray.hpp"
#include "core/platform/windows/winhttp_client.hpp"
#include "core/shell/core_services.hpp"
#include "core/shell/page_events.hpp"
#include "core/shell/popup.hpp"
#include "core/shell/startup.hpp"
#include "core/shell/tray_menu.hpp"

namespace {

using namespace quib;
using namespace quib::windows_platform;

constexpr const wchar_t* kInstanceName = L"com.quibsecurity.desktop";

int run_app(Win32SingleInstance& instance) {
    Win32MessageLoop loop;
    CredentialManagerStore secrets{std::string(state::kServiceName)};
    WicPngCodec png;
    Win32Tray tray{png, tray_icon()};
    RunKeyAutostart autostart{this_program_path()};
    ThreadPoolTasks tasks;
    auto http = std::make_unique<WinHttpClient>();
    Win32Clipboard clipboard{png};
    Win32ClipboardListener clipboard_listener{png};
    Win32Foreground foreground;
    shell::PageEvents events{tasks};
    const shell::DesktopPlatform desktop_services{events, clipboard, clipboard_listener, png};

    // A press of the global hotkey: the window in front, "quib://hotkey",
    // then the context capture on its own threads.
    desktop::HotkeyPress hotkey_press{foreground, events};
    Win32Hotkey hotkey{[&hotkey_press](platform::KeyState state) { hotkey_press.on_hotkey_pressed(state); }};

    Win32PopupWindow window{[&events] { events.emit(event::kBlur, Json(nullptr)); }};
    // Nothing updates yet on Windows (no package installer): update_status
    // answers "idle" and the tray's update item has nothing to run.
    auto core = std::make_unique<shell::CoreServices>(shell::Platform{
        secrets, tray, hotkey, autostart, tasks, *http, desktop_services, &window, nullptr, nullptr});
    shell::TrayActions tray_actions{&window, events, loop, [] {}};
    instance.listen([&window] { (void)shell::show_popup(&window); });

    // The Credential Manager cannot be locked: nothing to unlock at start.
    // Its reads are local and quick: the set-up step makes them itself, and
    // there is no page to make meanwhile yet.
    shell::StartupServices startup{&window,
                                   tray,
                                   tray_actions,
                                   hotkey,
                                   autostart,
                                   core->entries(),
                                   [] {},
                                   relay::write_to_stderr,
                                   nullptr,
                                   /*step_done=*/nullptr,
                                   /*early_reads=*/nullptr,
                                   /*meanwhile=*/nullptr};
    int status = 1;
    if (auto ready = shell::run_setup(startup); ready) {
        status = loop.run();
    } else {
        std::cerr << "error while running Quib desktop: " << ready.error().message << std::endl;
    }
    // Shutting down, in one place. Whatever may still call into the core
    // stops before it goes: the HTTP client's transfers (relay answers) and
    // the workers (async commands, clearing timers: running ones finish,
    // waiting ones are dropped). The clipboard watcher, inside the core, is
    // joined with it. The hotkey's thread and the captures it started are
    // joined last, as the locals they are, in reverse order of declaration.
    window.hide();
    http.reset();
    tasks.stop();
    core.reset();
    return status;
}

}  // namespace

int main() {
    if (auto kept = platform::keep_memory_private(); !kept) std::cerr << "[quib] warning: " << kept.error().message << '\n';
    // Coordinates are physical pixels on every monitor, as the popup's
    // placement counts them.
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    Win32SingleInstance instance{kInstanceName};
    if (!instance.claim()) {
        // A second launch only shows the running instance's popup.
        (void)instance.hand_over();
        return 0;
    }
    return run_app(instance);
}
