// quib-call.exe COMMAND [JSON-ARGS]
//
// The Windows build of quib-call (see quib_call.cpp): the same command line
// and answers, on the Credential Manager, the Run key and WinHTTP. Arguments
// arrive as UTF-16 and are read as UTF-8; the answer is written as UTF-8 with
// bare line feeds, as on Linux.

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "core/app/console_call.hpp"
#include "core/platform/null/null_clipboard.hpp"
#include "core/platform/null/null_event_sink.hpp"
#include "core/platform/null/null_hotkey.hpp"
#include "core/platform/null/null_png_codec.hpp"
#include "core/platform/null/null_tray.hpp"
#include "core/platform/process_privacy.hpp"
#include "core/platform/windows/credential_manager_store.hpp"
#include "core/platform/windows/run_key_autostart.hpp"
#include "core/platform/windows/utf16.hpp"
#include "core/platform/windows/winhttp_client.hpp"
#include "core/shell/core_services.hpp"

namespace {

// The tray program beside this one.
std::string desktop_program() {
    const std::filesystem::path self = std::filesystem::u8path(quib::windows_platform::this_program_path());
    const auto path = self.parent_path() / "quib-desktop.exe";
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // It may read and use the device key's seed like the tray program does.
    if (auto kept = quib::platform::keep_memory_private(); !kept) {
        std::cerr << "[quib] warning: " << kept.error().message << '\n';
    }
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);

    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.push_back(quib::windows_platform::to_utf8_lossy(argv[i]));
    auto call = quib::app::read_command_line(arguments);
    if (const int* done = std::get_if<int>(&call)) return *done;

    quib::windows_platform::CredentialManagerStore secrets{std::string(quib::state::kServiceName)};
    // A console has no tray and holds no global shortcut; it answers
    // clipboard commands as the Linux console does, so that both give the
    // same answers.
    quib::platform::NullTray tray;
    quib::platform::NullHotkey hotkey;
    quib::windows_platform::RunKeyAutostart autostart{desktop_program()};
    quib::windows_platform::WinHttpClient http;
    quib::app::ConsoleTasks tasks;
    quib::platform::NullEventSink events;
    quib::platform::NullClipboard clipboard;
    quib::platform::NullClipboardListener clipboard_listener;
    quib::platform::NullPngCodec png;
    const quib::shell::DesktopPlatform desktop{events, clipboard, clipboard_listener, png};
    quib::shell::CoreServices core({secrets, tray, hotkey, autostart, tasks, http, desktop});

    return quib::app::answer_call(core, tasks, std::get<quib::app::ConsoleCall>(call));
}
