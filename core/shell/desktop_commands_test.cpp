// The desktop commands as the page calls them, through the dispatcher.
#include <gtest/gtest.h>

#include <optional>

#include "core/shell/testing/core_on_fakes.hpp"

namespace quib::shell {
namespace {

using Fixture = CoreOnFakes;

TEST(DesktopCommands, AnswerThroughTheBridge) {
    Fixture f;
    // copy_secret answers null on success and puts the value on the fake clipboard.
    EXPECT_EQ(f.call_main("copy_secret", R"({"value":"pw"})"), (Reply{true, "null"}));
    EXPECT_EQ(f.clipboard.text(), "pw");
    // "%%%" is not valid base64, so the image is refused with a CoreError of kind other instead of
    // a bridge text.
    EXPECT_EQ(f.call_main("clip_place_image", R"({"pngB64":"%%%"})"), (Reply{false, R"({"kind":"other","message":"bad png"})"}));
    EXPECT_EQ(f.call_main("clip_watch_start", "{}"), (Reply{true, "null"}));
    // Starting the watch must leave the fake listener with one active listen; stopping must bring
    // it back to zero.
    EXPECT_TRUE(f.listener.wait_listening(1));
    EXPECT_EQ(f.call_main("clip_watch_stop", "{}"), (Reply{true, "null"}));
    EXPECT_TRUE(f.listener.wait_listening(0));
    // From here on the fake clipboard refuses writes with the text "refused".
    f.clipboard.fail_writes("refused");
    // The clipboard's failure text is prefixed with "clipboard: " and reported as kind other.
    EXPECT_EQ(f.call_main("copy_secret", R"({"value":"pw"})"),
              (Reply{false, R"({"kind":"other","message":"clipboard: refused"})"}));
}

TEST(DesktopCommands, BrowserAddressesTurnAccessibilityOnUntilUntickedOrReset) {
    Fixture f;
    // Ticking the setting saves it and turns the fake accessibility switch on.
    EXPECT_EQ(f.call_main("settings_save", R"({"next":{"read_browser_addresses":true}})"), (Reply{true, "null"}));
    EXPECT_EQ(f.accessibility.enabled, true);
    EXPECT_EQ(f.call_main("settings_save", R"({"next":{"read_browser_addresses":false}})"), (Reply{true, "null"}));
    EXPECT_EQ(f.accessibility.enabled, false);
    // "Reset this PC" forgets the choice, so what it turned on goes off too.
    EXPECT_EQ(f.call_main("settings_save", R"({"next":{"read_browser_addresses":true}})"), (Reply{true, "null"}));
    EXPECT_EQ(f.call_main("reset_all", "{}"), (Reply{true, "null"}));
    EXPECT_EQ(f.accessibility.enabled, false);
    // Every switch is recorded: on, off, on again, and off from reset_all, so reset causes exactly
    // one more call.
    EXPECT_EQ(f.accessibility.sets, (std::vector<bool>{true, false, true, false}));
}

TEST(DesktopCommands, SettingsSaveMovesTheHotkeyWithItsFallback) {
    Fixture f;
    // Marks the requested accelerator as taken, so registering it fails.
    f.hotkey.taken = {"Ctrl+Alt+P"};
    EXPECT_EQ(f.call_main("settings_save", R"({"next":{"hotkey":"Ctrl+Alt+P"}})"), (Reply{true, "null"}));
    // The save still succeeds, and the fallback accelerator is registered in place of the taken
    // one.
    EXPECT_EQ(f.hotkey.registered, "Ctrl+Alt+Backslash");
    // set_hotkey answers with the accelerator it registered, as a JSON string.
    EXPECT_EQ(f.call_main("set_hotkey", R"({"accel":"Ctrl+Alt+Backslash"})"), (Reply{true, R"("Ctrl+Alt+Backslash")"}));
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
    CoreOnFakes f;
    QuietComponent component;
    // A real Updater over the quiet component, with hooks that do nothing and "1.0.0" as the
    // running version.
    desktop::Updater updater{component, f.tasks,
                             desktop::UpdaterHooks{[](const std::string&) {}, [](auto&, bool) {}, {}, {}, nullptr}, "1.0.0"};
    // Unlike the plain fixture, these services hold an updater, so the update commands are bound
    // to it rather than answering "not available yet".
    CoreServices core{{f.secrets, f.tray, f.hotkey, f.autostart, f.tasks, f.http,
                       {f.events, f.clipboard, f.listener, f.png}, nullptr, nullptr, &updater}};
    auto call = [&core](std::string_view name) {
        std::optional<Reply> reply;
        core.dispatcher().dispatch(name, Json::parse("{}"), [&reply](Reply r) { reply = std::move(r); });
        // The reply is read at once, which only works because these commands answer before
        // dispatch returns.
        return *reply;
    };
    EXPECT_EQ(call("update_status"), (Reply{true, R"({"state":"idle"})"}));
    // Both answer at once; the user check they start waits on a worker.
    EXPECT_EQ(call("update_check"), (Reply{true, "null"}));
    // The fake tasks never run worker jobs on their own, so the check stays queued and the count
    // can be read.
    EXPECT_EQ(f.tasks.pending_async(), 1u);
    EXPECT_EQ(call("update_install"), (Reply{true, "null"}));
    // Install queues a second worker job beside the check.
    EXPECT_EQ(f.tasks.pending_async(), 2u);
}

}  // namespace
}  // namespace quib::shell
