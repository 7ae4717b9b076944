// quib-call COMMAND [JSON-ARGS]
//
// Runs one command through the core's dispatcher with the real services and
// no window, for scripts, support and system tests. Prints the answer as JSON
// and exits 0, or prints the rejection (a CoreError object, or the bridge's
// text as a JSON string) and exits 1. Usage errors exit 2.

#include <filesystem>
#include <iostream>
#include <optional>

#include "core/app/console_tasks.hpp"
#include "core/common/json.hpp"
#include "core/platform/curl/curl_http_client.hpp"
#include "core/platform/linux/atspi_status_switch.hpp"
#include "core/platform/linux/gio_proxy_resolver.hpp"
#include "core/platform/linux/install_layout.hpp"
#include "core/platform/linux/libpng_codec.hpp"
#include "core/platform/linux/libsecret_store.hpp"
#include "core/platform/linux/xdg_autostart.hpp"
#include "core/shell/core_services.hpp"

namespace {

// A console has no tray: status texts have nowhere to go.
class NoTray final : public quib::platform::Tray {
public:
    std::optional<std::string> install(std::vector<quib::platform::TrayMenuItem>, quib::platform::TrayEvents&) override {
        return "a console has no tray";
    }
    void set_status(std::string_view) override {}
};

// A global shortcut lives only as long as the program holding it; a one-shot
// console cannot hold one, so every registration is refused.
class NoHotkey final : public quib::platform::Hotkey {
public:
    bool register_hotkey(std::string_view) override { return false; }
};

// On X11 the clipboard's content lives in the program that owns it, so a
// console that ends at once cannot put anything there (nor clear it later).
// Reads see nothing; a PNG is still checked before the write is refused.
class NoClipboard final : public quib::platform::Clipboard {
public:
    std::optional<std::string> read_text() override { return std::nullopt; }
    std::optional<quib::platform::RgbaImage> read_image(const quib::platform::ImageLimits&) override {
        return std::nullopt;
    }
    bool marked_secret() override { return false; }
    std::optional<std::string> write_secret_text(std::string_view) override { return kRefusal; }
    std::optional<std::string> write_text(std::string_view) override { return kRefusal; }
    std::optional<std::string> write_image(const quib::platform::RgbaImage&) override { return kRefusal; }
    void empty() override {}

private:
    static constexpr const char* kRefusal = "a console cannot hold the clipboard";
};

// Nor can it watch the clipboard: a watcher ends as soon as it starts.
class NoClipboardListener final : public quib::platform::ClipboardListener {
public:
    void run(const std::function<void(quib::platform::ListenerWindow)>&,
             const std::function<void(quib::platform::ClipboardReader&)>&) override {}
    void post_stop(quib::platform::ListenerWindow) override {}
};

// Events have no page to go to.
class NoEvents final : public quib::platform::EventSink {
public:
    void emit(std::string_view, const quib::Json&) override {}
};

std::filesystem::path desktop_program() {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return "quib-desktop";
    return quib::linux_platform::stable_launcher(self.parent_path() / "quib-desktop");
}

constexpr const char* kUsage =
    "usage: quib-call COMMAND [JSON-ARGS]\n"
    "Runs one command of the Quib core (JSON-ARGS defaults to {}) and prints its JSON answer.\n"
    "Exit status: 0 answered, 1 the command failed (the error is printed), 2 usage error.\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::cerr << kUsage;
        return 2;
    }
    const std::string command = argv[1];
    if (command == "-h" || command == "--help") {
        std::cout << kUsage;
        return 0;
    }

    quib::Json args = quib::Json::object();
    std::vector<quib::RepeatedMember> repeats;
    if (argc == 3) {
        auto parsed = quib::read_json_noting_repeats(argv[2], repeats);
        if (auto* error = std::get_if<quib::JsonError>(&parsed)) {
            std::cerr << "quib-call: JSON-ARGS is not JSON: " << error->reason << "\n";
            return 2;
        }
        args = std::get<quib::Json>(std::move(parsed));
    }

    quib::linux_platform::LibsecretStore secrets{std::string(quib::state::kServiceName)};
    NoTray tray;
    NoHotkey hotkey;
    quib::linux_platform::XdgAutostart autostart{desktop_program()};
    quib::linux_platform::GioProxyResolver desktop_proxy;
    quib::curl_platform::CurlHttpClient http{&desktop_proxy};
    quib::app::ConsoleTasks tasks;
    NoEvents events;
    NoClipboard clipboard;
    NoClipboardListener clipboard_listener;
    quib::linux_platform::LibpngCodec png;
    const quib::shell::DesktopPlatform desktop{events, clipboard, clipboard_listener, png};
    quib::linux_platform::AtspiStatusSwitch accessibility;
    quib::shell::CoreServices core({secrets, tray, hotkey, autostart, tasks, http, nullptr, &desktop, &accessibility});

    std::optional<quib::shell::Reply> answer;
    core.dispatcher().dispatch(
        command, args, [&answer](quib::shell::Reply reply) { answer = std::move(reply); }, repeats);
    while (!answer) tasks.run_next_main_job();

    std::cout << answer->json << "\n";
    return answer->ok ? 0 : 1;
}
