// The core's capture of the window in front, on the real desktop.

#include <gtest/gtest.h>

#include "core/common/event_names.hpp"
#include "core/desktop/foreground_context.hpp"
#include "core/platform/fake/fake_event_sink.hpp"
#include "core/platform/windows/testing/win32_test_support.hpp"
#include "core/platform/windows/win32_foreground.hpp"

namespace quib::windows_platform {
namespace {

TEST(Win32ContextCapture, ReportsTheProgramAndTitleOfAWindowInFront) {
    testing::PeerProcess peer(L"window \"Sign in - Example\"");
    ASSERT_TRUE(peer.ready()) << peer.state();
    Win32Foreground foreground;
    ASSERT_TRUE(testing::pump_until(
        [&] { return foreground.window_title(foreground.active_window()) == "Sign in - Example"; }));
    fake::FakeEventSink events;
    // UI Automation cannot be created under Wine, so no address is found
    // there; on Windows the peer's edit control would give "example.com".
    desktop::ContextCapture capture(foreground, events, {std::chrono::milliseconds(1100), std::chrono::seconds(5)});
    capture.capture_now(foreground.active_window());
    ASSERT_EQ(events.events().size(), 1u);
    const std::string event = events.events().front();
    const auto context = Json::parse(event.substr(event.find(' ') + 1));
    EXPECT_EQ(context["process"], "quib-test-win32-peer.exe");
    EXPECT_EQ(context["title"], "Sign in - Example");
    if (!context["url"].is_null()) {
        EXPECT_EQ(context["url"], "example.com");
    }
}

TEST(Win32ContextCapture, NoWindowGivesTheEmptyContextAtOnce) {
    Win32Foreground foreground;
    fake::FakeEventSink events;
    desktop::ContextCapture capture(foreground, events);
    capture.capture_now(0);
    EXPECT_EQ(events.events(),
              (std::vector<std::string>{std::string(event::kContext) + R"( {"process":"","title":"","url":null})"}));
}

}  // namespace
}  // namespace quib::windows_platform
