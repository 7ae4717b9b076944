/*
 * Tests clip_place_image with a fake clipboard and a fake PNG codec primed with the inputs it will
 * accept. The tests check that the decoded pixels reach the clipboard in one write, that the hook
 * runs before that write, and that every failure leaves the clipboard untouched.
 */
#include "core/desktop/image_placement.hpp"

#include <gtest/gtest.h>

#include "core/platform/fake/fake_clipboard.hpp"
#include "core/platform/fake/fake_png_codec.hpp"

namespace quib::desktop {
namespace {

TEST(ClipPlaceImage, DecodesAStrictRgbaPngWithinLimitsOntoTheClipboard) {
    fake::FakeClipboard clipboard;
    fake::FakePngCodec png;
    // Primes the fake codec to answer this 1x1 image for the bytes "PNG". Input it was not primed
    // for is refused, which the refusal test relies on.
    png.decodes.push_back({"PNG", platform::RgbaImage{1, 1, {1, 2, 3, 4}}});
    std::vector<platform::RgbaImage> placing;
    // Starts at 99, so a hook that never ran cannot pass the check for zero.
    std::size_t writes_before = 99;
    ASSERT_TRUE(clip_place_image(clipboard, png, "UE5H", [&](const auto& image) {  // "PNG"
        placing.push_back(image);
        writes_before = clipboard.calls().size();
    }));
    EXPECT_EQ(clipboard.calls(), (std::vector<std::string>{"write_image 1x1"}));
    ASSERT_EQ(placing.size(), 1u);
    EXPECT_EQ(placing[0].pixels, (std::vector<std::uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(writes_before, 0u) << "heard before the write, which the watcher may hear at once";
    ASSERT_EQ(png.decoded_inputs.size(), 1u);
    EXPECT_EQ(png.decoded_inputs[0], platform::PngInput::RgbaOnly);
    // The codec must receive the clipboard image limits: 256 MiB of pixel bytes and 16384 pixels
    // of width.
    EXPECT_EQ(png.decoded_limits[0].max_pixel_bytes, 256u << 20);
    EXPECT_EQ(png.decoded_limits[0].max_width, 16384u);
}

TEST(ClipPlaceImage, RefusesWhatIsNotAnRgbaPng) {
    // Each text fails at a different stage, yet each gives the same error and no clipboard call.
    for (auto text : {"%%%", "UE5H", "UE5", ""}) {  // not Base64; refused by the decoder; no padding; empty
        fake::FakeClipboard clipboard;
        fake::FakePngCodec png;
        const auto result = clip_place_image(clipboard, png, text);
        ASSERT_FALSE(result) << text;
        EXPECT_EQ(result.error(), CoreError::other("bad png")) << text;
        EXPECT_TRUE(clipboard.calls().empty()) << text;
    }
}

TEST(ClipPlaceImage, ReportsTheClipboardsRefusal) {
    fake::FakeClipboard clipboard;
    fake::FakePngCodec png;
    png.decodes.push_back({"PNG", platform::RgbaImage{1, 1, {1, 2, 3, 4}}});
    // The clipboard's own message must appear unchanged after the "clipboard image: " prefix.
    clipboard.fail_writes("cannot open the X display");
    const auto result = clip_place_image(clipboard, png, "UE5H");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), CoreError::other("clipboard image: cannot open the X display"));
}

}  // namespace
}  // namespace quib::desktop
