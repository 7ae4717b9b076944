// The clipboard watcher of the core on the real clipboard and its listener.

#include <gtest/gtest.h>

#include "core/common/base64.hpp"
#include "core/common/event_names.hpp"
#include "core/desktop/clipboard_watcher.hpp"
#include "core/platform/fake/fake_event_sink.hpp"
#include "core/platform/fake/fake_secret_store.hpp"
#include "core/platform/fake/fake_tasks.hpp"
#include "core/platform/windows/testing/win32_test_support.hpp"
#include "core/platform/windows/win32_clipboard.hpp"
#include "core/platform/windows/win32_clipboard_listener.hpp"
#include "core/platform/windows/wic_png_codec.hpp"

namespace quib::windows_platform {
namespace {

struct WatcherOnWin32 {
    WicPngCodec png;
    Win32Clipboard clipboard{png};
    Win32ClipboardListener listener{png};
    fake::FakeSecretStore secrets;
    state::EntryStore entries{secrets};
    fake::FakeTasks tasks;
    desktop::SecretCopy copies{clipboard, entries, tasks};
    fake::FakeEventSink events;
    desktop::ClipboardWatcher watcher{clipboard, listener, png, copies};

    std::vector<std::string> captures() const {
        std::vector<std::string> out;
        for (const auto& event : events.events()) {
            if (event.rfind(std::string(event::kClipCapture) + " ", 0) == 0) out.push_back(event);
        }
        return out;
    }
    // Another program copies a text.
    void copy_marker(const std::wstring& text) {
        testing::PeerProcess other(L"copy-text " + text);
        ASSERT_EQ(other.exit_code(), 0) << other.state();
    }
    // Starts the watcher and waits until it hears changes: a text copied
    // then is reported.
    void start_listening() {
        watcher.start(events);
        copy_marker(L"listening");
        ASSERT_TRUE(testing::pump_until([this] { return captures().size() == 1; }));
    }
};

std::string text_capture(const std::string& text) {
    return std::string(event::kClipCapture) + " " + Json{{"kind", "text"}, {"text", text}}.dump();
}

TEST(Win32ClipboardWatcher, ReportsWhatTheUserCopiesButNotOurOwnWrites) {
    WatcherOnWin32 fixture;
    fixture.start_listening();

    // Our own secret, then the clearing of it: neither is news.
    ASSERT_TRUE(fixture.copies.copy_secret("hunter2"));
    fixture.tasks.run_all();
    fixture.copy_marker(L"first");
    ASSERT_TRUE(testing::pump_until([&] { return fixture.captures().size() == 2; }));
    fixture.copy_marker(L"first");  // a repeat
    fixture.copy_marker(L"second");
    ASSERT_TRUE(testing::pump_until([&] { return fixture.captures().size() == 3; }));
    EXPECT_EQ(fixture.captures(), (std::vector<std::string>{text_capture("listening"), text_capture("first"),
                                                            text_capture("second")}));
    fixture.watcher.stop();
    EXPECT_TRUE(testing::pump_until([&] { return !fixture.watcher.running(); }));
}

TEST(Win32ClipboardWatcher, ReportsAnImageAsPng) {
    WatcherOnWin32 fixture;
    fixture.start_listening();
    const platform::RgbaImage image{2, 2, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 9, 9, 9, 128}};
    ASSERT_TRUE(fixture.clipboard.write_image(image));
    ASSERT_TRUE(testing::pump_until([&] { return fixture.captures().size() == 2; }));
    const auto event = fixture.captures().back();
    const auto payload = Json::parse(event.substr(event.find(' ') + 1));
    ASSERT_EQ(payload["kind"], "image");
    const auto png = base64_decode(payload["imageB64"].get<std::string>());
    const auto* bytes = std::get_if<Bytes>(&png);
    ASSERT_NE(bytes, nullptr);
    const auto decoded = fixture.png.decode(*bytes, {64, 64, 1u << 20}, platform::PngInput::RgbaOnly);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded.value(), image);
}

}  // namespace
}  // namespace quib::windows_platform
