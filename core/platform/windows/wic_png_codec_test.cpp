/*
 * Tests WicPngCodec against the real imaging component. The cases cover a round trip through
 * encode and decode, decoding of non-RGBA files only when conversion is allowed, and refusal of
 * non-PNG, cut, corrupted and oversized input. They also check that encode refuses when the pixel
 * bytes do not match the size. The two fixed files are small PNGs whose decoded pixels the tests
 * spell out.
 */
#include "core/platform/windows/wic_png_codec.hpp"

#include <gtest/gtest.h>

namespace quib::windows_platform {
namespace {

// These limits sit well above every image here, so only the tests that pass their own limits run
// into the size check.
constexpr platform::ImageLimits kRoomy{4096, 4096, 64u << 20};

// Two red-and-blue pixels as colour type RGB, and one grey pixel.
const std::vector<std::uint8_t> kRgbPng{
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x7b, 0x40, 0xe8, 0xdd, 0x00, 0x00, 0x00,
    0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0x00, 0x04, 0xff, 0x01, 0x07, 0x00, 0x01, 0xff,
    0xe2, 0x23, 0x9e, 0x59, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
const std::vector<std::uint8_t> kGreyPng{
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x00, 0x00, 0x00, 0x00, 0x3a, 0x7e, 0x9b, 0x55, 0x00, 0x00, 0x00,
    0x0a, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x68, 0x00, 0x00, 0x00, 0x82, 0x00, 0x81, 0x77, 0xcd, 0x72,
    0xb6, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

TEST(WicPngCodec, RoundTripsRgbaAsAnRgbaFile) {
    WicPngCodec codec;
    platform::RgbaImage image{3, 2, {}};
    // This gives 24 bytes, for 3 × 2 pixels × 4 channels, each value distinct so that a red–blue
    // mix-up or a shifted row would show in the comparison.
    for (int i = 0; i < 24; ++i) image.pixels.push_back(static_cast<std::uint8_t>(i * 10 + 1));
    const auto png = codec.encode(image);
    ASSERT_TRUE(png);
    // At least 26 bytes are needed to read indices 24 and 25 of the IHDR.
    ASSERT_GT(png->size(), 26u);
    EXPECT_EQ((*png)[24], 8);  // bit depth
    EXPECT_EQ((*png)[25], 6);  // colour type RGBA
    // RgbaOnly passes only because encode wrote colour type 6 at depth 8, and the decoded image
    // must then equal the input byte for byte.
    const auto back = codec.decode(*png, kRoomy, platform::PngInput::RgbaOnly);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(back.value(), image);
}

TEST(WicPngCodec, ConvertsOtherLayoutsOnlyWhenAsked) {
    WicPngCodec codec;
    const auto rgb = codec.decode(kRgbPng, kRoomy, platform::PngInput::AnyConverted);
    ASSERT_TRUE(rgb) << rgb.error().message;
    // The RGB file comes back with alpha 255 added, in R, G, B, A order.
    EXPECT_EQ(rgb.value(), (platform::RgbaImage{2, 1, {255, 0, 0, 255, 0, 0, 255, 255}}));
    const auto grey = codec.decode(kGreyPng, kRoomy, platform::PngInput::AnyConverted);
    ASSERT_TRUE(grey) << grey.error().message;
    EXPECT_EQ(grey.value(), (platform::RgbaImage{1, 1, {128, 128, 128, 255}}));

    // Without conversion, the same files are refused by the header check before WIC is reached.
    for (const auto* file : {&kRgbPng, &kGreyPng}) {
        const auto refused = codec.decode(*file, kRoomy, platform::PngInput::RgbaOnly);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message, "not RGBA with 8 bits per channel");
    }
}

TEST(WicPngCodec, RefusesWhatIsNoPngOrTooLarge) {
    WicPngCodec codec;
    const std::vector<std::uint8_t> text{'h', 'e', 'l', 'l', 'o'};
    EXPECT_EQ(codec.decode(text, kRoomy, platform::PngInput::AnyConverted).error().message, "not a PNG file");
    // These 20 bytes pass the signature check but fall short of the 29-byte header.
    std::vector<std::uint8_t> cut(kRgbPng.begin(), kRgbPng.begin() + 20);
    EXPECT_EQ(codec.decode(cut, kRoomy, platform::PngInput::AnyConverted).error().message, "damaged PNG file");
    std::vector<std::uint8_t> broken = kRgbPng;
    broken[broken.size() - 20] ^= 0xFF;  // inside the pixel data
    // Only failure is asserted here, not which message comes back.
    EXPECT_FALSE(codec.decode(broken, kRoomy, platform::PngInput::AnyConverted));
    // The 2 × 1 image is wider than the width limit of 1.
    EXPECT_EQ(codec.decode(kRgbPng, {1, 1, 1u << 20}, platform::PngInput::AnyConverted).error().message, "too large");
    // The image needs 2 × 1 × 4 = 8 pixel bytes against a limit of 7, while its width and height
    // both fit.
    EXPECT_EQ(codec.decode(kRgbPng, {16, 16, 7}, platform::PngInput::AnyConverted).error().message, "too large");
}

TEST(WicPngCodec, EncodesNothingWithoutMatchingPixels) {
    WicPngCodec codec;
    // Zero width and height are refused before any COM work.
    EXPECT_FALSE(codec.encode({0, 0, {}}));
    // A 2 × 2 image needs 16 bytes, so 12 do not match.
    EXPECT_FALSE(codec.encode({2, 2, std::vector<std::uint8_t>(12)}));
}

}  // namespace
}  // namespace quib::windows_platform
