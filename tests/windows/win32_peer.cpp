// quib-test-win32-peer COMMAND ARGS… READY-EVENT
//
// The other program of the Windows desktop tests. Commands that keep running
// set the named event READY-EVENT once they hold what they were asked to,
// then run until they are ended:
//   hold-hotkey ACCEL EVENT    registers the global hotkey for itself
//   window TITLE EVENT         shows a window with that title in front, with
//                              an edit control holding an address
// Commands that end at once (the event is not set):
//   hand-over NAME EVENT       launches as a second instance of NAME: exits 0
//                              when the running one was reached, 1 when not,
//                              3 when none runs
//   copy-text TEXT EVENT       puts TEXT on the clipboard as plain text

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

#include "core/platform/windows/clipboard_session.hpp"
#include "core/platform/windows/win32_accelerator.hpp"
#include "core/platform/windows/win32_single_instance.hpp"
#include "core/platform/windows/utf16.hpp"

namespace {

using namespace quib::windows_platform;

int run_messages() {
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}

void set_ready(const wchar_t* event_name) {
    if (HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, event_name)) {
        SetEvent(event);
        CloseHandle(event);
    }
}

int hold_hotkey(const std::wstring& accelerator, const wchar_t* ready) {
    const auto combination = parse_hotkey(to_utf8_lossy(accelerator));
    if (!combination || !RegisterHotKey(nullptr, 1, combination->modifiers, combination->virtual_key)) return 2;
    set_ready(ready);
    return run_messages();
}

int show_window(const std::wstring& title, const wchar_t* ready) {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"QuibTestPeerWindow";
    RegisterClassW(&window_class);
    HWND window = CreateWindowExW(0, window_class.lpszClassName, title.c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100,
                                  100, 400, 200, nullptr, nullptr, window_class.hInstance, nullptr);
    if (window == nullptr) return 2;
    CreateWindowExW(0, L"EDIT", L"https://www.example.com/login?next=1", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 10,
                    360, 24, window, nullptr, window_class.hInstance, nullptr);
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
    set_ready(ready);
    return run_messages();
}

int hand_over(const std::wstring& name) {
    Win32SingleInstance instance(name);
    if (instance.claim()) return 3;
    return instance.hand_over() ? 0 : 1;
}

int copy_text(const std::wstring& text) {
    // Written as programs do, trying again while another one holds the
    // clipboard (the tests' own listeners read it after every change).
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.c_str());
    const ClipboardSession::Item items[] = {{CF_UNICODETEXT, {bytes, (text.size() + 1) * sizeof(wchar_t)}}};
    const auto written = replace_clipboard(nullptr, items);
    if (!written) std::fprintf(stderr, "copy-text: %s\n", written.error().message.c_str());
    return written ? 0 : 2;
}

}  // namespace

int main() {
    int count = 0;
    wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
    if (args == nullptr || count != 4) return 64;
    const std::wstring command = args[1];
    const std::wstring argument = args[2];
    const wchar_t* ready = args[3];
    if (command == L"hold-hotkey") return hold_hotkey(argument, ready);
    if (command == L"window") return show_window(argument, ready);
    if (command == L"hand-over") return hand_over(argument);
    if (command == L"copy-text") return copy_text(argument);
    return 64;
}
