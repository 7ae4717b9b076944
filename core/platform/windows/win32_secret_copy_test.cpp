// Copying a secret and clearing it again, on the real clipboard.

#include <gtest/gtest.h>

#include "core/desktop/secret_copy.hpp"
#include "core/platform/fake/fake_secret_store.hpp"
#include "core/platform/fake/fake_tasks.hpp"
#include "core/platform/windows/clipboard_formats.hpp"
#include "core/platform/windows/clipboard_session.hpp"
#include "core/platform/windows/testing/win32_test_support.hpp"
#include "core/platform/windows/win32_clipboard.hpp"
#include "core/platform/windows/wic_png_codec.hpp"

namespace quib::windows_platform {
namespace {

// The clear timer runs when the test says, not after its delay.
struct SecretCopyOnWin32 {
    WicPngCodec png;
    Win32Clipboard clipboard{png};
    fake::FakeSecretStore secrets;
    state::EntryStore entries{secrets};
    fake::FakeTasks tasks;
    desktop::SecretCopy copies{clipboard, entries, tasks};
};

TEST(Win32SecretCopy, ClearsOnlyWhileTheClipboardStillHoldsTheSecret) {
    struct Case {
        const char* name;
        std::function<void(Win32Clipboard&)> meanwhile;  // what happens before the delay ends
        std::optional<std::string> text_after;           // the clipboard's text once the timer ran
    };
    const std::vector<Case> cases{
        {"nothing else happened", [](Win32Clipboard&) {}, ""},
        {"another program copied text",
         [](Win32Clipboard&) {
             testing::PeerProcess other(L"copy-text \"meeting notes\"");
             ASSERT_EQ(other.exit_code(), 0) << other.state();
         },
         "meeting notes"},
        {"an image was copied (no text to compare)",
         [](Win32Clipboard& clipboard) { ASSERT_TRUE(clipboard.write_image({1, 1, {1, 2, 3, 255}})); }, ""},
    };
    for (const auto& c : cases) {
        SecretCopyOnWin32 fixture;
        ASSERT_TRUE(fixture.copies.copy_secret("hunter2")) << c.name;
        ASSERT_EQ(fixture.clipboard.read_text(), "hunter2") << c.name;
        c.meanwhile(fixture.clipboard);
        fixture.tasks.run_all();
        EXPECT_EQ(fixture.clipboard.read_text(), c.text_after) << c.name;
        EXPECT_FALSE(fixture.clipboard.marked_secret()) << c.name;
    }
}

TEST(Win32SecretCopy, TheLaterCopyOwnsTheClear) {
    SecretCopyOnWin32 fixture;
    ASSERT_TRUE(fixture.copies.copy_secret("hunter2"));
    ASSERT_TRUE(fixture.copies.copy_secret("alice@example.com"));
    ASSERT_TRUE(fixture.tasks.run_one());  // the first copy's timer: not its clear any more
    EXPECT_EQ(fixture.clipboard.read_text(), "alice@example.com");
    ASSERT_TRUE(fixture.tasks.run_one());
    EXPECT_EQ(fixture.clipboard.read_text(), "");
}

}  // namespace
}  // namespace quib::windows_platform
