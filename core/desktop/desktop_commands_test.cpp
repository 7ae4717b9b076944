// The desktop commands as the page calls them, through the dispatcher.
#include <gtest/gtest.h>

#include <optional>

#include "core/platform/fake/fake_accessibility_switch.hpp"
#include "core/platform/fake/fake_autostart.hpp"
#include "core/platform/fake/fake_clipboard.hpp"
#include "core/platform/fake/fake_clipboard_listener.hpp"
#include "core/platform/fake/fake_event_sink.hpp"
#include "core/platform/fake/fake_hotkey.hpp"
#include "core/platform/fake/fake_http_client.hpp"
#include "core/platform/fake/fake_png_codec.hpp"
#include "core/platform/fake/fake_secret_store.hpp"
#include "core/platform/fake/fake_tasks.hpp"
#include "core/platform/fake/fake_tray.hpp"
#include "core/shell/core_services.hpp"

namespace quib::shell {
namespace {

// Wires fakes into CoreServices so each command goes through the same dispatcher the page uses.
struct Fixture {
    fake::FakeSecretStore secrets;
    fake::FakeTray tray;
    fake::FakeHotkey hotkey;
    fake::FakeAutostart autostart;
    fake::FakeTasks tasks;
    fake::FakeHttpClient http;
    fake::FakeEventSink events;
    fake::FakeClipboard clipboard;
    fake::FakeClipboardListener listener;
    fake::FakePngCodec png;
    fake::FakeAccessibilitySwitch accessibility;
    // The desktop platform bundles the event sink with the clipboard, listener and codec the
    // desktop commands need.
    DesktopPlatform desktop{events, clipboard, listener, png};
    CoreServices core{{secrets, tray, hotkey, autostart, tasks, http, nullptr, &desktop, &accessibility}};

    // Relies on the dispatcher calling back before dispatch returns; the reply is read straight
    // after.
    Reply call(std::string_view name, std::string_view args) {
        std::optional<Reply> reply;
        core.dispatcher().dispatch(name, Json::parse(args), [&reply](Reply r) { reply = std::move(r); });
        return *reply;
    }
};

TEST(DesktopCommands, AnswerThroughTheBridge) {
    Fixture f;
    // A successful command answers with ok and the JSON text "null".
    EXPECT_EQ(f.call("copy_secret", R"({"value":"pw"})"), (Reply{true, "null"}));
    EXPECT_EQ(f.clipboard.text(), "pw");
    // "%%%" is not base64, so the image never reaches the clipboard and the reply carries an error
    // kind and message.
    EXPECT_EQ(f.call("clip_place_image", R"({"pngB64":"%%%"})"), (Reply{false, R"({"kind":"other","message":"bad png"})"}));
    EXPECT_EQ(f.call("clip_watch_start", "{}"), (Reply{true, "null"}));
    // The start command returns at once; the test waits for its listening loop separately.
    EXPECT_TRUE(f.listener.wait_listening(1));
    EXPECT_EQ(f.call("clip_watch_stop", "{}"), (Reply{true, "null"}));
    EXPECT_TRUE(f.listener.wait_listening(0));
    f.clipboard.fail_writes("refused");
    // A clipboard write failure comes back as an error whose message is prefixed with "clipboard:
    // ".
    EXPECT_EQ(f.call("copy_secret", R"({"value":"pw"})"),
              (Reply{false, R"({"kind":"other","message":"clipboard: refused"})"}));
}

TEST(DesktopCommands, BrowserAddressesTurnAccessibilityOnUntilUntickedOrReset) {
    Fixture f;
    EXPECT_EQ(f.call("settings_save", R"({"next":{"read_browser_addresses":true}})"), (Reply{true, "null"}));
    EXPECT_EQ(f.accessibility.enabled, true);
    EXPECT_EQ(f.call("settings_save", R"({"next":{"read_browser_addresses":false}})"), (Reply{true, "null"}));
    EXPECT_EQ(f.accessibility.enabled, false);
    // "Reset this PC" forgets the choice, so what it turned on goes off too.
    EXPECT_EQ(f.call("settings_save", R"({"next":{"read_browser_addresses":true}})"), (Reply{true, "null"}));
    EXPECT_EQ(f.call("reset_all", "{}"), (Reply{true, "null"}));
    EXPECT_EQ(f.accessibility.enabled, false);
    // Every save and the reset reach the switch in order: on, off, on, and off again from
    // reset_all.
    EXPECT_EQ(f.accessibility.sets, (std::vector<bool>{true, false, true, false}));
}

TEST(DesktopCommands, SettingsSaveMovesTheHotkeyWithItsFallback) {
    Fixture f;
    // The requested accelerator is taken, so saving registers the fallback instead.
    f.hotkey.taken = {"Ctrl+Alt+P"};
    EXPECT_EQ(f.call("settings_save", R"({"next":{"hotkey":"Ctrl+Alt+P"}})"), (Reply{true, "null"}));
    EXPECT_EQ(f.hotkey.registered, "Ctrl+Alt+Backslash");
    // set_hotkey answers with the accelerator it actually registered, as a JSON string.
    EXPECT_EQ(f.call("set_hotkey", R"({"accel":"Ctrl+Alt+Backslash"})"), (Reply{true, R"("Ctrl+Alt+Backslash")"}));
}

// Never reached here: the checks the commands start stay queued on the fake tasks.
class QuietComponent final : public desktop::UpdateComponent {
public:
    std::variant<desktop::UpToDate, desktop::AvailableUpdate, desktop::UpdateFailure> check() override {
        return desktop::UpToDate{};
    }
    std::variant<std::vector<std::uint8_t>, desktop::UpdateFailure> download(const desktop::AvailableUpdate&) override {
        return desktop::UpdateFailure{"unused"};
    }
    std::optional<desktop::UpdateFailure> install(const desktop::AvailableUpdate&, const std::vector<std::uint8_t>&) override {
        return desktop::UpdateFailure{"unused"};
    }
};

TEST(DesktopCommands, UpdateCommandsReachTheUpdater) {
    fake::FakeSecretStore secrets;
    fake::FakeTray tray;
    fake::FakeHotkey hotkey;
    fake::FakeAutostart autostart;
    fake::FakeTasks tasks;
    fake::FakeHttpClient http;
    QuietComponent component;
    // The hooks are no-ops and "1.0.0" is the version the updater compares against.
    desktop::Updater updater{component, tasks, desktop::UpdaterHooks{[](const std::string&) {}, [](auto&, bool) {}, {}, {}, nullptr},
                             "1.0.0"};
    CoreServices core{{secrets, tray, hotkey, autostart, tasks, http, nullptr, nullptr, nullptr, &updater}};
    auto call = [&core](std::string_view name) {
        std::optional<Reply> reply;
        core.dispatcher().dispatch(name, Json::parse("{}"), [&reply](Reply r) { reply = std::move(r); });
        return *reply;
    };
    // Before any check the status is "idle".
    EXPECT_EQ(call("update_status"), (Reply{true, R"({"state":"idle"})"}));
    // Both answer at once; the user check they start waits on a worker.
    EXPECT_EQ(call("update_check"), (Reply{true, "null"}));
    // Each command queues one asynchronous task on the fake and returns without running it.
    EXPECT_EQ(tasks.pending_async(), 1u);
    EXPECT_EQ(call("update_install"), (Reply{true, "null"}));
    EXPECT_EQ(tasks.pending_async(), 2u);
}

}  // namespace
}  // namespace quib::shell
