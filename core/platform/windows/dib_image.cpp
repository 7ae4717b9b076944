/*
 * Converts between a packed device-independent bitmap (a header, optional masks and a colour
 * table, then pixel rows) and RGBA pixels. rgba_from_dib reads 24- and 32-bit uncompressed or
 * bit-field images. It checks every size against the buffer and the limits before allocating, and
 * scales each channel through its mask. dib_from_rgba writes a BITMAPV5HEADER followed by 32-bit
 * bottom-up rows.
 */
#include "core/platform/windows/dib_image.hpp"

#include <windows.h>

#include <bit>
#include <cstring>
#include <limits>

namespace quib::windows_platform {
namespace {

template <typename T>
T read_at(std::span<const std::uint8_t> bytes, std::size_t offset) {
    T value{};
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

// One channel under a bit mask, scaled to 8 bits.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint32_t top = 0;  // the largest value under the mask

    explicit Channel(std::uint32_t m) : mask(m) {
        if (mask == 0) return;
        shift = std::countr_zero(mask);
        top = mask >> shift;
    }
    // A mask must be one run of set bits at most 16 wide. Then top + 1 is a power of two, so 0x5
    // (top 5, plus one is 6) is refused, and value × 255 stays well inside 32 bits.
    bool usable() const { return mask != 0 && std::has_single_bit(top + 1) && top <= 0xFFFF; }
    std::uint8_t of(std::uint32_t pixel) const {
        const std::uint32_t value = (pixel & mask) >> shift;
        // Eight-bit channels pass as they are, and others round to the nearest value. A 5-bit mask
        // gives top 31, so 16 becomes (16 × 255 + 15) / 31 = 132.
        return top == 255 ? static_cast<std::uint8_t>(value) : static_cast<std::uint8_t>((value * 255 + top / 2) / top);
    }
};

constexpr std::uint32_t kRedMask = 0x00FF0000;
constexpr std::uint32_t kGreenMask = 0x0000FF00;
constexpr std::uint32_t kBlueMask = 0x000000FF;
constexpr std::uint32_t kAlphaMask = 0xFF000000;

}  // namespace

std::optional<platform::RgbaImage> rgba_from_dib(std::span<const std::uint8_t> dib,
                                                 const platform::ImageLimits& limits) {
    if (dib.size() < sizeof(BITMAPINFOHEADER)) return std::nullopt;
    const auto header = read_at<BITMAPINFOHEADER>(dib, 0);
    if (header.biSize < sizeof(BITMAPINFOHEADER) || header.biSize > dib.size()) return std::nullopt;
    if (header.biPlanes != 1 || header.biWidth <= 0 || header.biHeight == 0 ||
        header.biHeight == std::numeric_limits<LONG>::min()) {
        return std::nullopt;
    }
    const bool bit_fields = header.biCompression == BI_BITFIELDS;
    if (header.biCompression != BI_RGB && !bit_fields) return std::nullopt;
    // 32-bit pixels may use either compression, 24-bit pixels only BI_RGB.
    if (header.biBitCount != 32 && !(header.biBitCount == 24 && !bit_fields)) return std::nullopt;

    const auto width = static_cast<std::uint32_t>(header.biWidth);
    const bool top_down = header.biHeight < 0;
    const auto height = static_cast<std::uint32_t>(top_down ? -header.biHeight : header.biHeight);
    // Widened to 64 bits so width × height × 4 cannot wrap before it is compared with the limit.
    if (width > limits.max_width || height > limits.max_height ||
        std::uint64_t{width} * height * 4 > limits.max_pixel_bytes) {
        return std::nullopt;
    }

    // Masks sit inside a newer header, or right after the old one.
    std::size_t offset = header.biSize;
    Channel red(kRedMask), green(kGreenMask), blue(kBlueMask), alpha(0);
    if (bit_fields) {
        // With the 40-byte header the three masks follow it, so pixels start 12 bytes later. A
        // longer header holds them from byte 40, and holds the alpha mask too once it is at least
        // 56 bytes long.
        std::size_t masks_at = offset;
        if (header.biSize == sizeof(BITMAPINFOHEADER)) {
            if (dib.size() < offset + 12) return std::nullopt;
            offset += 12;
        } else {
            masks_at = sizeof(BITMAPINFOHEADER);
        }
        red = Channel(read_at<std::uint32_t>(dib, masks_at));
        green = Channel(read_at<std::uint32_t>(dib, masks_at + 4));
        blue = Channel(read_at<std::uint32_t>(dib, masks_at + 8));
        if (header.biSize >= sizeof(BITMAPINFOHEADER) + 16) alpha = Channel(read_at<std::uint32_t>(dib, masks_at + 12));
        if (!red.usable() || !green.usable() || !blue.usable() || (alpha.mask != 0 && !alpha.usable())) {
            return std::nullopt;
        }
    } else if (header.biBitCount == 32) {
        // Uncompressed 32-bit pixels carry alpha in the top byte; 24-bit pixels keep alpha at 0
        // and are made opaque below.
        alpha = Channel(kAlphaMask);
    }
    // A colour table beside true-colour pixels only suggests a palette.
    offset += std::size_t{header.biClrUsed} * 4;

    const std::size_t bytes_per_pixel = header.biBitCount / 8;
    // Rows are padded to 4 bytes: 3 pixels at 24 bits take 9 bytes, and (72 + 31) / 32 × 4 gives
    // 12.
    const std::uint64_t stride = (std::uint64_t{width} * header.biBitCount + 31) / 32 * 4;
    const std::uint64_t needed = stride * height;
    if (offset > dib.size() || dib.size() - offset < needed) return std::nullopt;
    // Some programs write the three masks after a newer header as well.
    if (bit_fields && header.biSize > sizeof(BITMAPINFOHEADER) && dib.size() - offset == needed + 12) offset += 12;

    platform::RgbaImage image;
    image.width = width;
    image.height = height;
    image.pixels.resize(std::size_t{width} * height * 4);
    bool any_alpha = false;
    for (std::uint32_t row = 0; row < height; ++row) {
        // Bottom-up images store the last row first, so output row 0 reads source row height − 1.
        const std::uint32_t source_row = top_down ? row : height - 1 - row;
        const std::uint8_t* source = dib.data() + offset + source_row * stride;
        std::uint8_t* target = image.pixels.data() + std::size_t{row} * width * 4;
        for (std::uint32_t x = 0; x < width; ++x, source += bytes_per_pixel, target += 4) {
            std::uint32_t pixel = 0;
            // Copying 3 or 4 bytes into a zeroed 32-bit value on little-endian Windows puts the
            // first byte, blue, lowest, which matches the default masks.
            std::memcpy(&pixel, source, bytes_per_pixel);
            target[0] = red.of(pixel);
            target[1] = green.of(pixel);
            target[2] = blue.of(pixel);
            target[3] = alpha.mask != 0 ? alpha.of(pixel) : 255;
            any_alpha = any_alpha || target[3] != 0;
        }
    }
    if (!any_alpha) {
        // An alpha channel that is zero everywhere is taken as unused, so the image comes out
        // opaque instead of invisible.
        for (std::size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 255;
    }
    return image;
}

std::vector<std::uint8_t> dib_from_rgba(const platform::RgbaImage& image) {
    const std::uint64_t size = std::uint64_t{image.width} * image.height * 4;
    // Width and height must fit LONG and the pixel size DWORD, the types of the header's fields;
    // an empty vector marks refusal.
    if (image.width == 0 || image.height == 0 || image.pixels.size() != size ||
        image.width > static_cast<std::uint32_t>(std::numeric_limits<LONG>::max()) ||
        image.height > static_cast<std::uint32_t>(std::numeric_limits<LONG>::max()) ||
        size > std::numeric_limits<DWORD>::max()) {
        return {};
    }
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof(header);
    header.bV5Width = static_cast<LONG>(image.width);
    header.bV5Height = static_cast<LONG>(image.height);
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5SizeImage = static_cast<DWORD>(size);
    header.bV5RedMask = kRedMask;
    header.bV5GreenMask = kGreenMask;
    header.bV5BlueMask = kBlueMask;
    header.bV5AlphaMask = kAlphaMask;
    header.bV5CSType = 0x73524742;  // LCS_sRGB, 'sRGB'
    header.bV5Intent = LCS_GM_IMAGES;

    std::vector<std::uint8_t> dib(sizeof(header) + size);
    std::memcpy(dib.data(), &header, sizeof(header));
    const std::size_t row_bytes = std::size_t{image.width} * 4;
    for (std::uint32_t row = 0; row < image.height; ++row) {
        const std::uint8_t* source = image.pixels.data() + std::size_t{row} * row_bytes;
        // Rows go bottom-up to match the positive height, and width × 4 bytes is already a
        // multiple of 4, so no padding is written.
        std::uint8_t* target = dib.data() + sizeof(header) + std::size_t{image.height - 1 - row} * row_bytes;
        for (std::uint32_t x = 0; x < image.width; ++x, source += 4, target += 4) {
            // Red and blue swap places to give the B, G, R, A byte order that the masks describe.
            target[0] = source[2];
            target[1] = source[1];
            target[2] = source[0];
            target[3] = source[3];
        }
    }
    return dib;
}

}  // namespace quib::windows_platform
