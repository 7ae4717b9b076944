/*
 * Tests LibpngCodec against files made with libpng's simplified writer. The tests cover the RGBA
 * round trip, the split between RgbaOnly and AnyConverted decoding, and the refusal of truncated,
 * damaged, non-PNG and over-limit input. They also drive clip_place_image through the real codec,
 * including headers rewritten to claim sizes whose pixels are absent.
 */
#include "core/platform/linux/libpng_codec.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include "core/common/base64.hpp"
#include "core/desktop/clipboard_image_limits.hpp"
#include "core/desktop/image_placement.hpp"
#include "core/platform/fake/fake_clipboard.hpp"
#include "core/platform/linux/testing/png_chunk_crc.hpp"

namespace quib::linux_platform {
namespace {

// A PNG of any layout, written with libpng's simplified interface.
std::vector<std::uint8_t> png_file(std::uint32_t width, std::uint32_t height, png_uint_32 format) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = format;
    // Read only for the colormap format; it sizes the 256-entry colormap passed below.
    image.colormap_entries = 256;
    // Every sample is 0x80, so converted pixels have a known value.
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image), 0x80);
    std::vector<std::uint8_t> colormap(256 * 4, 0x40);
    png_alloc_size_t size = 0;
    // With a null buffer, this call only reports the size needed; the second call writes the file.
    png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, colormap.data());
    std::vector<std::uint8_t> out(size);
    EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, colormap.data()));
    out.resize(size);
    return out;
}

// Far beyond any file built here, so only the tests that pass their own limits meet one.
constexpr platform::ImageLimits kRoomy{4096, 4096, 64u << 20};

TEST(LibpngCodec, RoundTripsRgba) {
    LibpngCodec codec;
    platform::RgbaImage image{3, 2, {}};
    // 24 bytes is 3 × 2 × 4; the values run from 0 to 230.
    for (int i = 0; i < 24; ++i) image.pixels.push_back(static_cast<std::uint8_t>(i * 10));
    auto png = codec.encode(image);
    ASSERT_TRUE(png);
    auto back = codec.decode(*png, kRoomy, platform::PngInput::RgbaOnly);
    ASSERT_TRUE(back);
    EXPECT_EQ(back.value(), image);
    // A 2×2 image needs 16 bytes, and only 3 are given.
    EXPECT_FALSE(codec.encode({2, 2, {1, 2, 3}}));  // fewer bytes than the size says
    EXPECT_FALSE(codec.encode({}));
}

TEST(LibpngCodec, StrictDecodingTakesOnlyRgbaWithEightBits) {
    LibpngCodec codec;
    // None of these is 8-bit RGBA; the linear format is written with 16 bits per channel.
    for (png_uint_32 format : std::vector<png_uint_32>{PNG_FORMAT_GRAY, PNG_FORMAT_GA, PNG_FORMAT_RGB,
                                                       PNG_FORMAT_RGB_COLORMAP, PNG_FORMAT_LINEAR_RGB_ALPHA}) {
        auto refused = codec.decode(png_file(4, 4, format), kRoomy, platform::PngInput::RgbaOnly);
        EXPECT_FALSE(refused) << format;
        // The clipboard of another program may hold any of them.
        auto converted = codec.decode(png_file(4, 4, format), kRoomy, platform::PngInput::AnyConverted);
        ASSERT_TRUE(converted) << format;
        // A 4×4 image converted to RGBA is 4 × 4 × 4 = 64 bytes.
        EXPECT_EQ(converted.value().pixels.size(), 64u) << format;
    }
    auto rgb = codec.decode(png_file(1, 1, PNG_FORMAT_RGB), kRoomy, platform::PngInput::AnyConverted).value();
    // Grey 0x80 in each colour channel, plus the 0xff alpha that the filler adds.
    EXPECT_EQ(rgb.pixels, (std::vector<std::uint8_t>{0x80, 0x80, 0x80, 0xff}));
}

TEST(LibpngCodec, RefusesDamageAndWhatIsBeyondTheLimits) {
    LibpngCodec codec;
    const auto good = png_file(100, 50, PNG_FORMAT_RGBA);
    auto truncated = good;
    truncated.resize(good.size() / 2);
    auto damaged = good;
    // Flipping one byte in the middle of the file damages the data the checksums cover.
    damaged[good.size() / 2] ^= 0xff;
    const std::vector<std::uint8_t> text{'h', 'e', 'l', 'l', 'o'};
    for (const auto& [name, bytes, limits] :
         {std::tuple{"truncated", truncated, kRoomy}, std::tuple{"damaged", damaged, kRoomy},
          std::tuple{"not a png", text, kRoomy},
          std::tuple{"too wide", good, platform::ImageLimits{99, 4096, 64u << 20}},
          std::tuple{"too high", good, platform::ImageLimits{4096, 49, 64u << 20}},
          std::tuple{"too many bytes", good, platform::ImageLimits{4096, 4096, 100 * 50 * 4 - 1}}}) {
        EXPECT_FALSE(codec.decode(bytes, limits, platform::PngInput::RgbaOnly)) << name;
    }
    // Limits equal to the image pass, so every bound is inclusive.
    EXPECT_TRUE(codec.decode(good, platform::ImageLimits{100, 50, 100 * 50 * 4}, platform::PngInput::RgbaOnly));
}

// A 1×1 RGBA file whose header claims another size: enough to meet the size
// checks without building the pixels.
std::vector<std::uint8_t> claimed_size(std::uint32_t width, std::uint32_t height) {
    auto png = png_file(1, 1, PNG_FORMAT_RGBA);
    auto put = [&png](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) png[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
    };
    // The IHDR width sits at byte 16: 8 signature bytes, a 4-byte length and the 4-byte "IHDR".
    put(16, width);  // after the signature, the chunk length and "IHDR"
    put(20, height);
    // The checksum covers "IHDR" and its 13 data bytes, 17 bytes from offset 12, and is stored
    // right after them at 29.
    put(29, png_chunk_crc(png.data() + 12, 17));
    return png;
}

// Another device shares up to 3 MiB of Base64 PNG; a screenshot of that size
// decodes far beyond what the watcher reports.
TEST(ClipPlaceImage, PlacesAScreenshotSizedPngThroughTheRealCodec) {
    LibpngCodec codec;
    // That is 48,000,000 bytes of pixels. Each row is one grey value, so the file compresses well
    // below the Base64 bound.
    platform::RgbaImage screenshot{4000, 3000, std::vector<std::uint8_t>(std::size_t{4000} * 3000 * 4)};
    for (std::size_t i = 0; i < screenshot.pixels.size(); ++i) {
        // Alpha is 0xff, and the colour channels take the row number modulo 256.
        screenshot.pixels[i] = static_cast<std::uint8_t>(i % 4 == 3 ? 0xff : (i / 4 / 4000) % 256);
    }
    auto png = codec.encode(screenshot);
    ASSERT_TRUE(png);
    const auto b64 = base64_encode(*png);
    // 3 << 20 is 3 MiB.
    ASSERT_LT(b64.size(), 3u << 20);
    fake::FakeClipboard clipboard;
    ASSERT_TRUE(desktop::clip_place_image(clipboard, codec, b64));
    // The fake records one write of the full-sized image.
    EXPECT_EQ(clipboard.calls(), (std::vector<std::string>{"write_image 4000x3000"}));
}

TEST(ClipPlaceImage, TheClipboardBoundsAreSixteenThousandPixelsAndAQuarterGibibyte) {
    LibpngCodec codec;
    const auto decode = [&codec](const std::vector<std::uint8_t>& png) {
        auto result = codec.decode(png, desktop::kClipboardImageLimits, platform::PngInput::RgbaOnly);
        return result ? std::string("decoded") : result.error().message;
    };
    // Within the bounds the claimed size passes, and only the missing pixels refuse it.
    EXPECT_EQ(decode(claimed_size(8192, 8192)), "damaged PNG file");
    EXPECT_EQ(decode(claimed_size(16384, 1)), "damaged PNG file");
    // 8192 × 8193 × 4 = 268,468,224 bytes, 32,768 more, and is refused before any pixels are read.
    EXPECT_EQ(decode(claimed_size(8192, 8193)), "too large");
    fake::FakeClipboard clipboard;
    const auto result = desktop::clip_place_image(clipboard, codec, base64_encode(claimed_size(8192, 8193)));
    ASSERT_FALSE(result);
    // The codec's reason does not reach the caller; placement reports "bad png".
    EXPECT_EQ(result.error(), CoreError::other("bad png"));
}

}  // namespace
}  // namespace quib::linux_platform
