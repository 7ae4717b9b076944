#include "core/platform/windows/win32_clipboard.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <thread>

#include "core/platform/windows/clipboard_formats.hpp"
#include "core/platform/windows/clipboard_session.hpp"
#include "core/platform/windows/dib_image.hpp"
#include "core/platform/windows/testing/win32_test_support.hpp"
#include "core/platform/windows/wic_png_codec.hpp"

namespace quib::windows_platform {
namespace {

constexpr platform::ImageLimits kRoomy{4096, 4096, 64u << 20};

// Every format on the clipboard now, with its bytes.
std::map<UINT, std::vector<std::uint8_t>> clipboard_content() {
    std::map<UINT, std::vector<std::uint8_t>> content;
    ClipboardSession clipboard(nullptr);
    EXPECT_TRUE(clipboard.opened());
    for (UINT format = EnumClipboardFormats(0); format != 0; format = EnumClipboardFormats(format)) {
        content[format] = clipboard.bytes(format).value_or(std::vector<std::uint8_t>{});
    }
    return content;
}

const std::vector<std::uint8_t> kDwordZero{0, 0, 0, 0};

TEST(Win32Clipboard, ASecretGoesWithTheThreeMarksEachHoldingZero) {
    WicPngCodec png;
    Win32Clipboard clipboard(png);
    ASSERT_TRUE(clipboard.write_secret_text("hunter2 \xE2\x82\xAC"));
    auto content = clipboard_content();
    for (const wchar_t* mark : {kExcludeFromMonitoringFormat, kHistoryFormat, kCloudFormat}) {
        ASSERT_TRUE(content.count(named_format(mark)));
        EXPECT_EQ(content[named_format(mark)], kDwordZero);
    }
    EXPECT_EQ(clipboard.read_text(), "hunter2 \xE2\x82\xAC");
    EXPECT_TRUE(clipboard.marked_secret());
    EXPECT_TRUE(clipboard.owns_content());

    // A plain text carries none of them.
    ASSERT_TRUE(clipboard.write_text("plain"));
    content = clipboard_content();
    for (const wchar_t* mark : {kExcludeFromMonitoringFormat, kHistoryFormat, kCloudFormat}) {
        EXPECT_FALSE(content.count(named_format(mark)));
    }
    EXPECT_EQ(clipboard.read_text(), "plain");
    EXPECT_FALSE(clipboard.marked_secret());
}

// Runs `job` on a thread of its own while this thread runs its messages, as
// the program's main thread does: the clipboard's owner window lives here,
// and replacing what it owns sends it a message.
void on_worker(const std::function<void()>& job) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
        job();
        done = true;
    });
    EXPECT_TRUE(testing::pump_until([&done] { return done.load(); }));
    worker.join();
}

TEST(Win32Clipboard, WritesAndEmptiesFromAnyThread) {
    WicPngCodec png;
    Win32Clipboard clipboard(png);  // its owner window belongs to this thread
    Status written = CoreError::other("not run");
    on_worker([&] { written = clipboard.write_secret_text("from a worker"); });
    ASSERT_TRUE(written) << written.error().message;
    EXPECT_EQ(clipboard.read_text(), "from a worker");
    EXPECT_TRUE(clipboard.owns_content());
    on_worker([&] { clipboard.empty(); });
    EXPECT_FALSE(clipboard.read_text());
}

TEST(Win32Clipboard, ReadsWhatAnotherProgramCopied) {
    WicPngCodec png;
    Win32Clipboard clipboard(png);
    ASSERT_TRUE(clipboard.write_secret_text("ours"));
    testing::PeerProcess other(L"copy-text \"theirs \u00e9\"");
    ASSERT_EQ(other.exit_code(), 0) << other.state();
    EXPECT_EQ(clipboard.read_text(), "theirs \xC3\xA9");
    EXPECT_FALSE(clipboard.owns_content());
    EXPECT_FALSE(clipboard.marked_secret());
}

TEST(Win32Clipboard, EmptyingLeavesNoText) {
    WicPngCodec png;
    Win32Clipboard clipboard(png);
    ASSERT_TRUE(clipboard.write_secret_text("hunter2"));
    clipboard.empty();
    EXPECT_FALSE(clipboard.read_text());
    EXPECT_TRUE(clipboard_content().empty());
    ASSERT_TRUE(clipboard.write_text(""));
    EXPECT_EQ(clipboard.read_text(), "");
}

TEST(Win32Clipboard, AnImageGoesAsBitmapAndPngAndReadsBack) {
    WicPngCodec png;
    Win32Clipboard clipboard(png);
    platform::RgbaImage image{3, 2, {}};
    for (int i = 0; i < 24; ++i) image.pixels.push_back(static_cast<std::uint8_t>(200 - i * 5));
    ASSERT_TRUE(clipboard.write_image(image));
    const auto content = clipboard_content();
    EXPECT_TRUE(content.count(CF_DIBV5));
    EXPECT_TRUE(content.count(named_format(kPngFormat)));
    EXPECT_EQ(clipboard.read_image(kRoomy), image);
    EXPECT_FALSE(clipboard.read_text());
    EXPECT_FALSE(clipboard.read_image({2, 2, 1u << 20}));  // beyond the limits
}

TEST(Win32Clipboard, ReadsABitmapWithoutPng) {
    WicPngCodec png;
    Win32Clipboard clipboard(png);
    const platform::RgbaImage image{2, 1, {1, 2, 3, 255, 4, 5, 6, 128}};
    const auto dib = dib_from_rgba(image);
    {
        ClipboardSession session(nullptr);
        const ClipboardSession::Item items[] = {{CF_DIBV5, dib}};
        ASSERT_TRUE(session.replace_with(items));
    }
    EXPECT_EQ(clipboard.read_image(kRoomy), image);
}

}  // namespace
}  // namespace quib::windows_platform
