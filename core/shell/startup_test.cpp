/*
 * Checks run_setup, the roster test and the tray menu against recording fakes. The Journal
 * collects each platform call of the set-up step as one line, so a single vector comparison checks
 * both which calls happened and their order. Each startup test fills the fake secret store, marks
 * some hotkeys as taken, and compares the journal. The locked-store test keeps the unlock callback
 * and runs it by hand. Parameterized cases cover roster text and each tray menu item.
 */
#include "core/shell/startup.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include "core/platform/fake/fake_autostart.hpp"
#include "core/platform/fake/fake_event_sink.hpp"
#include "core/platform/fake/fake_hotkey.hpp"
#include "core/platform/fake/fake_secret_store.hpp"
#include "core/platform/fake/fake_tray.hpp"
#include "core/platform/fake/fake_window.hpp"
#include "core/shell/tray_menu.hpp"

namespace quib::shell {
namespace {

// Records every platform call of the set-up step in one list, to check the order.
struct Journal {
    std::vector<std::string> lines;
};

// Only show and hide are journaled. The size is fixed, and the pointer and monitor are empty, so
// placing the popup leaves no trace.
struct JournalWindow final : platform::PopupWindow {
    explicit JournalWindow(Journal& j) : journal(j) {}
    std::optional<platform::PixelSize> outer_size() override { return platform::PixelSize{408, 566}; }
    std::optional<platform::PixelPoint> pointer() override { return std::nullopt; }
    std::optional<platform::PixelRect> monitor() override { return std::nullopt; }
    Status move_to(int, int) override { return ok_status(); }
    Status center() override { return ok_status(); }
    Status show() override { journal.lines.emplace_back("window show"); return ok_status(); }
    Status focus() override { return ok_status(); }
    void hide() override { journal.lines.emplace_back("window hide"); }
    bool is_visible() override { return false; }
    Journal& journal;
};

struct JournalTray final : platform::Tray {
    explicit JournalTray(Journal& j) : journal(j) {}
    Status install(platform::TrayMenu menu, platform::TrayEvents&) override {
        // The logged count is the item count plus one, so the seven-item menu from tray_menu()
        // logs "tray install 8". The line is written before the error check, so a failing install
        // still appears.
        journal.lines.emplace_back("tray install " + std::to_string(menu.items.size() + 1));
        if (!error.empty()) return CoreError::other(error);
        return ok_status();
    }
    void set_status(std::string_view text) override { journal.lines.emplace_back("tray status " + std::string(text)); }
    Journal& journal;
    std::string error;  // empty: the icon shows
};

struct JournalHotkey final : platform::Hotkey {
    explicit JournalHotkey(Journal& j) : journal(j) {}
    bool register_hotkey(std::string_view accel) override {
        journal.lines.push_back("hotkey " + std::string(accel));
        // Any accelerator listed in taken refuses; every attempt is journaled, registered or not.
        return taken.count(std::string(accel)) == 0;
    }
    Journal& journal;
    std::set<std::string> taken;
};

struct JournalAutostart final : platform::Autostart {
    explicit JournalAutostart(Journal& j) : journal(j) {}
    // Both calls report failure, which run_setup discards, so the journal line is the only trace.
    bool enable() override { journal.lines.emplace_back("autostart enable"); return false; }
    bool disable() override { journal.lines.emplace_back("autostart disable"); return false; }
    Journal& journal;
};

struct NoEvents final : platform::TrayEvents {
    void on_activate() override {}
    void on_menu(std::string_view) override {}
};

struct Fixture {
    Journal journal;
    JournalWindow window{journal};
    JournalTray tray{journal};
    JournalHotkey hotkey{journal};
    JournalAutostart autostart{journal};
    NoEvents events;
    fake::FakeSecretStore secrets;
    state::EntryStore entries{secrets};
    // The braces fill the fields in declaration order: window, tray, events, hotkey, autostart,
    // entries, updater, diagnostics (as "stderr" lines), unlock hook, then empty step_done,
    // early_reads and meanwhile.
    StartupServices services{&window, tray, events, hotkey, autostart, entries,
                             [this] { journal.lines.emplace_back("updater start"); },
                             [this](const std::string& line) { journal.lines.push_back("stderr " + line); },
                             [this](std::function<void()> then) {
                                 // The callback is kept instead of run, so a test can unlock the
                                 // store first and then call after_unlock itself.
                                 journal.lines.emplace_back("keyring unlock");
                                 after_unlock = std::move(then);
                             },
                             {},
                             {},
                             {}};
    std::function<void()> after_unlock;
};

TEST(Startup, RunsItsStepsInOrderAndOpensThePopupWithoutARoster) {
    Fixture f;
    f.secrets.put("settings", R"({"hotkey":"Ctrl+Shift+Space","start_on_login":false})");
    // Taking the stored hotkey forces one fallback: Ctrl+Shift+Space fails, so Ctrl+Alt+F is
    // registered.
    f.hotkey.taken = {"Ctrl+Shift+Space"};
    ASSERT_TRUE(run_setup(f.services));
    // No roster is stored, so the popup opens last. start_on_login is false, so autostart is
    // disabled.
    EXPECT_EQ(f.journal.lines, (std::vector<std::string>{
                                   "window hide", "tray install 8", "updater start", "hotkey Ctrl+Shift+Space",
                                   "hotkey Ctrl+Alt+F", "autostart disable", "window show"}));
    // The fallback is not written back.
    EXPECT_EQ(state::load_settings(f.entries).hotkey, "Ctrl+Shift+Space");
}

TEST(Startup, WarnsWhenNoHotkeyRegistersAndStaysHiddenWhenPaired) {
    Fixture f;
    f.secrets.put("roster", R"([{"role":"master"}])");
    // No settings are stored, so the defaults apply. Their hotkey is Ctrl+Alt+F, so it is
    // attempted once as the stored value and once as the first fallback before Ctrl+Alt+Backslash.
    f.hotkey.taken = {"Ctrl+Alt+F", "Ctrl+Alt+Backslash"};
    ASSERT_TRUE(run_setup(f.services));
    // The default start_on_login is true, hence enable. The paired roster keeps the window hidden,
    // so there is no "window show".
    EXPECT_EQ(f.journal.lines, (std::vector<std::string>{
                                   "window hide", "tray install 8", "updater start", "hotkey Ctrl+Alt+F",
                                   "hotkey Ctrl+Alt+F", "hotkey Ctrl+Alt+Backslash",
                                   "stderr [quib] warning: no global hotkey could be registered", "autostart enable"}));
}

TEST(Startup, ALockedKeyringAsksToUnlockAndChangesNothingUntilItIs) {
    Fixture f;
    f.secrets.put("settings", R"({"hotkey":"Ctrl+Alt+P","start_on_login":false})");
    f.secrets.put("roster", R"([{"role":"master"}])");
    // The roster read fails as well, so it counts as not paired and the popup still opens.
    f.secrets.set_locked(true);
    ASSERT_TRUE(run_setup(f.services));
    // No default hotkey, no autostart change; the popup opens to say why.
    EXPECT_EQ(f.journal.lines,
              (std::vector<std::string>{"window hide", "tray install 8", "updater start",
                                        "stderr [quib] warning: the keyring is locked or unavailable; the hotkey and "
                                        "the start at sign-in wait until it is unlocked",
                                        "keyring unlock", "window show"}));

    // After the unlock, the kept callback reads the now-readable settings. It registers their
    // hotkey and applies their start_on_login, with no fallback needed because Ctrl+Alt+P is free.
    f.journal.lines.clear();
    f.secrets.set_locked(false);
    ASSERT_TRUE(f.after_unlock);
    f.after_unlock();
    EXPECT_EQ(f.journal.lines, (std::vector<std::string>{"hotkey Ctrl+Alt+P", "autostart disable"}));
}

TEST(Startup, AStoreThatFailsOtherwiseKeepsTheDefaultHotkeyButNotTheAutostart) {
    Fixture f;
    // A keyring error that is not an unreachable store takes the third branch.
    f.secrets.fail("read", "settings", CoreError::keyring("Entry is matched by 2 credentials: [/a, /b]"));
    f.secrets.put("roster", R"([{"role":"master"}])");
    ASSERT_TRUE(run_setup(f.services));
    // Only the default hotkey is registered. The autostart is untouched and the popup stays hidden
    // because the roster is paired.
    EXPECT_EQ(f.journal.lines,
              (std::vector<std::string>{"window hide", "tray install 8", "updater start", "hotkey Ctrl+Alt+F"}));
}

TEST(Startup, FailsWhenTheTrayCannotBeMade) {
    Fixture f;
    f.tray.error = "no session bus";
    const auto result = run_setup(f.services);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "no session bus");
    // The step stops right after the failed install; there is no updater and no hotkey.
    EXPECT_EQ(f.journal.lines, (std::vector<std::string>{"window hide", "tray install 8"}));
}

TEST(Startup, ReadsBegunEarlierAreAwaitedOnlyAfterWhatRunsMeanwhile) {
    Fixture f;
    f.secrets.put("settings", R"({"hotkey":"Ctrl+Alt+P","start_on_login":false})");
    // The store has no roster by the time the step would read it; the early
    // read saw one: that read decides, and the popup stays hidden.
    f.services.meanwhile = [&f] { f.journal.lines.emplace_back("page made"); };
    f.services.early_reads = [&f] {
        f.journal.lines.emplace_back("reads awaited");
        // The roster is handed back directly instead of read from the store, which holds none, so
        // this value alone keeps the popup hidden.
        return StartupReads{state::read_settings(f.entries), std::optional<std::string>(R"([{"role":"master"}])")};
    };
    ASSERT_TRUE(run_setup(f.services));
    // "page made" precedes "reads awaited", which shows meanwhile runs before early_reads is
    // waited on.
    EXPECT_EQ(f.journal.lines, (std::vector<std::string>{"window hide", "tray install 8", "updater start", "page made",
                                                         "reads awaited", "hotkey Ctrl+Alt+P", "autostart disable"}));
}

TEST(Startup, AMissingWindowIsSkipped) {
    Fixture f;
    f.services.window = nullptr;
    // A null window skips both the hide and the popup show without failing the step.
    EXPECT_TRUE(run_setup(f.services));
}

struct RosterCase {
    std::optional<std::string> stored;
    bool paired;
    friend std::ostream& operator<<(std::ostream& os, const RosterCase& c) { return os << c.stored.value_or("<none>"); }
};

class RosterCheck : public ::testing::TestWithParam<RosterCase> {};

TEST_P(RosterCheck, DecidesWhetherThePcIsPaired) {
    EXPECT_EQ(roster_counts_as_paired(Result<std::optional<std::string>>(GetParam().stored)), GetParam().paired);
}

// Whitespace around "[]" is trimmed, but space inside the brackets is not, so "[ ]" counts as
// paired. Any other non-empty text, even "null", also counts as paired.
INSTANTIATE_TEST_SUITE_P(Cases, RosterCheck,
                         ::testing::Values(RosterCase{std::nullopt, false}, RosterCase{"", false},
                                           RosterCase{"[]", false}, RosterCase{" \n[]\t ", false},
                                           RosterCase{"   ", false}, RosterCase{"[ ]", true},
                                           RosterCase{"[{}]", true}, RosterCase{"null", true}));

TEST(RosterCheck, AnUnreadableRosterCountsAsNotPaired) {
    // An error result converts to the roster read's type and counts as not paired.
    EXPECT_FALSE(roster_counts_as_paired(CoreError::keyring("Couldn't access platform secure storage: locked")));
}

struct MenuFixture {
    fake::FakeWindow window;
    fake::FakeEventSink events;
    struct App final : platform::AppLifecycle {
        void quit() override { ++quits; }
        int quits = 0;
    } app;
    int updates = 0;
    // The update callback only counts its calls, so the cases can check that "update" runs it
    // once.
    TrayActions actions{&window, events, app, [this] { ++updates; }};
};

TEST(TrayMenu, HasItsItemsInOrder) {
    const auto menu = tray_menu();
    EXPECT_EQ(menu.status, "Not paired");
    std::vector<std::string> labels;
    for (const auto& item : menu.items) labels.push_back(item.separator ? "---" : item.id + ":" + item.label);
    // The leading "---" is a separator; the ellipsis is a single character, U+2026.
    EXPECT_EQ(labels, (std::vector<std::string>{"---", "get:Get a password\u2026", "settings:Settings\u2026",
                                                "lock:Lock", "---", "update:Check for updates", "quit:Quit Quib"}));
}

struct MenuCase {
    // An empty id goes through on_activate instead of on_menu.
    std::string id;  // "" means a click on the icon
    std::vector<std::string> window_calls;
    std::vector<std::string> events;
    int quits;
    int updates;
    friend std::ostream& operator<<(std::ostream& os, const MenuCase& c) { return os << "'" << c.id << "'"; }
};

class TrayActionCases : public ::testing::TestWithParam<MenuCase> {};

TEST_P(TrayActionCases, DoWhatTheItemSays) {
    MenuFixture f;
    const auto& c = GetParam();
    if (c.id.empty()) f.actions.on_activate(); else f.actions.on_menu(c.id);
    EXPECT_EQ(f.window.calls, c.window_calls);
    EXPECT_EQ(f.events.events(), c.events);
    EXPECT_EQ(f.app.quits, c.quits);
    EXPECT_EQ(f.updates, c.updates);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrayActionCases,
    ::testing::Values(MenuCase{"", {"center", "show", "focus"}, {"quib://view \"home\""}, 0, 0},
                      MenuCase{"get", {"center", "show", "focus"}, {"quib://view \"get\""}, 0, 0},
                      MenuCase{"settings", {"center", "show", "focus"}, {"quib://view \"settings\""}, 0, 0},
                      MenuCase{"lock", {"hide"}, {"quib://lock null"}, 0, 0},
                      MenuCase{"update", {}, {}, 0, 1}, MenuCase{"quit", {}, {}, 1, 0},
                      MenuCase{"status", {}, {}, 0, 0}, MenuCase{"nonsense", {}, {}, 0, 0}));

TEST(TrayMenu, WithoutAWindowStillEmits) {
    fake::FakeEventSink events;
    MenuFixture::App app;
    // With no window and no update callback, the events are still emitted in call order.
    TrayActions actions{nullptr, events, app, {}};
    actions.on_menu("lock");
    actions.on_activate();
    EXPECT_EQ(events.events(), (std::vector<std::string>{"quib://lock null", "quib://view \"home\""}));
}

}  // namespace
}  // namespace quib::shell
