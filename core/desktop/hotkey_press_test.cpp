/*
 * Tests HotkeyPress with fake foreground and event services. A released key must touch neither
 * service. A press must ask for the active window before the hotkey event goes out. The context
 * event comes later from the capture's own thread, so both tests poll until two events arrive.
 */
#include "core/desktop/hotkey_press.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "core/platform/fake/fake_event_sink.hpp"
#include "core/platform/fake/fake_foreground.hpp"

namespace quib::desktop {
namespace {

using namespace std::chrono_literals;

// Notes, with each event, what the foreground service had been asked by then.
struct JournalEvents final : platform::EventSink {
    // Each emitted line records the foreground calls made so far. This lets the test prove the
    // window was asked for before the hotkey event.
    explicit JournalEvents(fake::FakeForeground& f) : foreground(f) {}
    void emit(std::string_view event, const Json& payload) override {
        // The capture emits from another thread, so both emit and seen lock the same mutex.
        std::lock_guard lock(mutex);
        std::string asked;
        for (const auto& call : foreground.calls()) asked += call + ",";
        lines.push_back(std::string(event) + " " + payload.dump() + " after " + asked);
    }
    std::vector<std::string> seen() {
        std::lock_guard lock(mutex);
        return lines;
    }
    fake::FakeForeground& foreground;
    std::mutex mutex;
    std::vector<std::string> lines;
};

TEST(HotkeyPress, TakesTheWindowThenEmitsThenCaptures) {
    fake::FakeForeground foreground;
    foreground.active = 9;
    foreground.windows[9] = {"Editor", "/usr/bin/gedit", {}};
    JournalEvents events{foreground};
    HotkeyPress press{foreground, events, AddressWaits{100ms, 100ms}};

    press.on_hotkey_pressed(platform::KeyState::Released);
    EXPECT_TRUE(events.seen().empty());
    EXPECT_TRUE(foreground.calls().empty());

    press.on_hotkey_pressed(platform::KeyState::Pressed);
    // Polls at most 100 times at 10ms, about one second, until both events are in.
    for (int i = 0; i < 100 && events.seen().size() < 2; ++i) std::this_thread::sleep_for(10ms);
    const auto seen = events.seen();
    ASSERT_EQ(seen.size(), 2u);
    // "after active_window," means exactly one foreground call had been made when the hotkey event
    // went out.
    EXPECT_EQ(seen[0], "quib://hotkey null after active_window,");
    // Only the event and payload are compared, because the capture's own foreground calls make the
    // journal tail vary. The process is reported as the file name of the window's executable path.
    EXPECT_EQ(seen[1].substr(0, seen[1].find(" after ")),
              R"(quib://context {"process":"gedit","title":"Editor","url":null})");
}

// No active window is set in the fake, so the context carries empty process and title fields.
TEST(HotkeyPress, NoWindowInFrontGivesAnEmptyContext) {
    fake::FakeForeground foreground;
    fake::FakeEventSink events;
    HotkeyPress press{foreground, events};
    press.on_hotkey_pressed(platform::KeyState::Pressed);
    for (int i = 0; i < 100 && events.events().size() < 2; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(events.events(), (std::vector<std::string>{"quib://hotkey null",
                                                         R"(quib://context {"process":"","title":"","url":null})"}));
}

}  // namespace
}  // namespace quib::desktop
