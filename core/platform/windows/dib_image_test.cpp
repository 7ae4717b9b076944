/*
 * Checks both directions of the conversion between the pixel buffer and the clipboard's packed
 * bitmap. Round trips feed `dib_from_rgba` output straight back into `rgba_from_dib`. The reading
 * cases build packed bitmaps field by field through `DibLayout` and `pack`, the way another
 * program would write them. The refusal cases each change one field of a layout that is first
 * shown to read, so each failure comes from that one change.
 */
#include "core/platform/windows/dib_image.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>

namespace quib::windows_platform {
namespace {

// Large enough that no image here comes near it; only the "beyond the limits" case passes tighter
// limits.
constexpr platform::ImageLimits kRoomy{4096, 4096, 64u << 20};

// Pixel i gets channels i*7, i*13 and i*29 (kept to 8 bits) and alpha 255-i, so pixel 1 is (7, 13,
// 29, 254). Channels and neighbouring pixels all differ, so a swapped channel or row shows up.
// Alpha is never zero throughout, so the rule that reads an all-zero alpha as opaque never
// applies.
platform::RgbaImage gradient(std::uint32_t width, std::uint32_t height) {
    platform::RgbaImage image{width, height, {}};
    for (std::uint32_t i = 0; i < width * height; ++i) {
        image.pixels.insert(image.pixels.end(), {static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(i * 13),
                                                 static_cast<std::uint8_t>(i * 29), static_cast<std::uint8_t>(255 - i)});
    }
    return image;
}

// A packed DIB as another program would put it on the clipboard.
struct DibLayout {
    std::uint32_t header_size = sizeof(BITMAPINFOHEADER);
    std::int32_t width = 2;
    std::int32_t height = 2;  // negative: top-down
    std::uint16_t bits = 32;
    std::uint32_t compression = BI_RGB;
    std::vector<std::uint32_t> masks;  // after the header (old header) or inside it (newer ones)
    std::vector<std::uint8_t> rows;    // as stored, with the padding of each row
};

// Fills only the common BITMAPINFOHEADER fields into a zeroed buffer of `header_size` bytes and
// leaves biSizeImage at zero. The masks then go after the header or inside it, and the rows
// follow.
std::vector<std::uint8_t> pack(const DibLayout& layout) {
    std::vector<std::uint8_t> dib(layout.header_size, 0);
    BITMAPINFOHEADER header{};
    header.biSize = layout.header_size;
    header.biWidth = layout.width;
    header.biHeight = layout.height;
    header.biPlanes = 1;
    header.biBitCount = layout.bits;
    header.biCompression = layout.compression;
    std::memcpy(dib.data(), &header, sizeof(header));
    if (layout.header_size == sizeof(BITMAPINFOHEADER)) {
        for (std::uint32_t mask : layout.masks) dib.insert(dib.end(), reinterpret_cast<const std::uint8_t*>(&mask),
                                                          reinterpret_cast<const std::uint8_t*>(&mask) + 4);
    } else {
        // In a version-5 header the red, green, blue and alpha masks come straight after the
        // BITMAPINFOHEADER fields, so copying at sizeof(header) fills bV5RedMask to bV5AlphaMask.
        std::memcpy(dib.data() + sizeof(header), layout.masks.data(), layout.masks.size() * 4);
    }
    dib.insert(dib.end(), layout.rows.begin(), layout.rows.end());
    return dib;
}

TEST(DibImage, RoundTripsEveryChannelAndRowOrder) {
    // Widths 1, 3 and 5 and a height of 1 cover single pixels, odd widths and several rows, where
    // a flipped row order would show.
    for (auto [width, height] : {std::pair{1u, 1u}, {3u, 2u}, {5u, 7u}}) {
        const auto image = gradient(width, height);
        const auto dib = dib_from_rgba(image);
        ASSERT_FALSE(dib.empty());
        EXPECT_EQ(rgba_from_dib(dib, kRoomy), image) << width << "x" << height;
    }
}

TEST(DibImage, WritesAVersionFiveHeaderWithAlphaMaskBottomUp) {
    const auto dib = dib_from_rgba(gradient(2, 3));
    BITMAPV5HEADER header{};
    ASSERT_GE(dib.size(), sizeof(header));
    std::memcpy(&header, dib.data(), sizeof(header));
    EXPECT_EQ(header.bV5Size, sizeof(BITMAPV5HEADER));
    EXPECT_EQ(header.bV5Height, 3);  // positive: the last row comes first
    EXPECT_EQ(header.bV5Compression, static_cast<DWORD>(BI_BITFIELDS));
    EXPECT_EQ(header.bV5AlphaMask, 0xFF000000u);
    // The 124-byte version-5 header, then 2 × 3 pixels × 4 bytes = 24 bytes, with no colour table
    // or gap before the rows.
    EXPECT_EQ(dib.size(), sizeof(header) + 2 * 3 * 4);
}

TEST(DibImage, RefusesWhatHoldsNoPixels) {
    EXPECT_TRUE(dib_from_rgba({0, 0, {}}).empty());
    // 2 × 2 pixels need 16 bytes; 15 must be refused rather than read short.
    EXPECT_TRUE(dib_from_rgba({2, 2, std::vector<std::uint8_t>(15)}).empty());
}

// Layouts other programs write, and what they must read as.
TEST(DibImage, ReadsTheLayoutsProgramsWrite) {
    const std::uint8_t red_bgr[] = {0, 0, 255};
    const std::uint8_t blue_bgr[] = {255, 0, 0};
    struct Case {
        const char* name;
        DibLayout layout;
        std::vector<std::uint8_t> expected;  // RGBA, top row first
    };
    // Pads each stored row to a multiple of 4 bytes with 0xEE, so a one-pixel 24-bit row is 3
    // bytes plus 1 of padding. A reader that forgot the padding would pick up 0xEE as colour.
    auto row24 = [](std::initializer_list<const std::uint8_t*> pixels) {
        std::vector<std::uint8_t> row;
        for (auto* p : pixels) row.insert(row.end(), p, p + 3);
        while (row.size() % 4 != 0) row.push_back(0xEE);  // padding, never read
        return row;
    };
    auto concat = [](std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // With a positive height the first stored row is the bottom one. Stored blue-then-red
    // therefore reads red on top, and with a negative height it reads blue on top. 32-bit BI_RGB
    // bytes are blue, green, red, unused, so (1, 2, 3, 0) becomes RGBA (3, 2, 1, 255). Once any
    // pixel has nonzero alpha, every pixel keeps its own alpha, so the first pixel's 0 stays 0.
    // The masks decide byte order: with red in the low byte, bytes 10, 20, 30 read as red 10.
    const std::vector<Case> cases{
        {"24-bit bottom-up with padded rows",
         {sizeof(BITMAPINFOHEADER), 1, 2, 24, BI_RGB, {}, concat(row24({blue_bgr}), row24({red_bgr}))},
         {255, 0, 0, 255, 0, 0, 255, 255}},
        {"24-bit top-down",
         {sizeof(BITMAPINFOHEADER), 1, -2, 24, BI_RGB, {}, concat(row24({blue_bgr}), row24({red_bgr}))},
         {0, 0, 255, 255, 255, 0, 0, 255}},
        {"32-bit whose unused byte is zero counts as opaque",
         {sizeof(BITMAPINFOHEADER), 2, -1, 32, BI_RGB, {}, {1, 2, 3, 0, 4, 5, 6, 0}},
         {3, 2, 1, 255, 6, 5, 4, 255}},
        {"32-bit with alpha somewhere keeps it",
         {sizeof(BITMAPINFOHEADER), 2, -1, 32, BI_RGB, {}, {1, 2, 3, 0, 4, 5, 6, 128}},
         {3, 2, 1, 0, 6, 5, 4, 128}},
        {"bit fields after the old header, red in the low byte",
         {sizeof(BITMAPINFOHEADER), 1, 1, 32, BI_BITFIELDS, {0x000000FF, 0x0000FF00, 0x00FF0000}, {10, 20, 30, 0}},
         {10, 20, 30, 255}},
        {"bit fields inside a version-5 header with alpha",
         {sizeof(BITMAPV5HEADER), 1, 1, 32, BI_BITFIELDS, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},
          {30, 20, 10, 99}},
         {10, 20, 30, 99}},
    };
    for (const auto& c : cases) {
        const auto image = rgba_from_dib(pack(c.layout), kRoomy);
        ASSERT_TRUE(image) << c.name;
        EXPECT_EQ(image->pixels, c.expected) << c.name;
    }
}

TEST(DibImage, RefusesDamagedUnsupportedOrOversizedBitmaps) {
    // A 2 × 2 bottom-up 32-bit bitmap of 16 bytes, shown to read before any case changes it.
    const DibLayout fine{sizeof(BITMAPINFOHEADER), 2, 2, 32, BI_RGB, {}, std::vector<std::uint8_t>(16, 1)};
    ASSERT_TRUE(rgba_from_dib(pack(fine), kRoomy));
    struct Case {
        const char* name;
        std::vector<std::uint8_t> dib;
        platform::ImageLimits limits = kRoomy;
    };
    auto with = [&](auto change) {
        DibLayout layout = fine;
        change(layout);
        return pack(layout);
    };
    auto truncated = pack(fine);
    // Drops the last byte of the last row, leaving 15 of the 16 pixel bytes.
    truncated.pop_back();
    auto overlong_header = pack(fine);
    const std::uint32_t claimed = 4000;
    // Overwrites biSize, the first field, with 4000, far beyond the 56 bytes the buffer holds.
    std::memcpy(overlong_header.data(), &claimed, sizeof(claimed));
    const std::vector<Case> cases{
        {"shorter than a header", std::vector<std::uint8_t>(20, 0)},
        {"rows cut short", truncated},
        {"no width", with([](DibLayout& s) { s.width = 0; })},
        {"no height", with([](DibLayout& s) { s.height = 0; })},
        {"8-bit palette", with([](DibLayout& s) { s.bits = 8; })},
        {"run-length compressed", with([](DibLayout& s) { s.compression = BI_RLE8; })},
        {"masks that are not channels", with([](DibLayout& s) {
             s.compression = BI_BITFIELDS;
             // The first mask's bits are not one contiguous run, so it cannot stand for a channel.
             s.masks = {0x00F0F000, 0x0000FF00, 0x000000FF};
         })},
        {"beyond the limits", pack(fine), platform::ImageLimits{1, 1, 64}},
        {"header size beyond the data", overlong_header},
    };
    for (const auto& c : cases) EXPECT_FALSE(rgba_from_dib(c.dib, c.limits)) << c.name;
}

}  // namespace
}  // namespace quib::windows_platform
