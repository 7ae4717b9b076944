// PNG files from other programs and other devices, whatever they hold: the
// image another device shares, placed on the clipboard (RGBA only, within the
// clipboard's limits), and any PNG another program offers, converted to RGBA.
// A decoded image has exactly its pixels, stays within the limits, and
// encodes to a file that decodes to the same image.
//
// The first byte picks the way in: even, the rest is the shared image's
// bytes, placed as the page places it (in Base64); odd, the rest is decoded
// as the clipboard reader decodes what another program offers. Each chunk's
// checksum is made right before decoding, so that the fuzzer's changes reach
// the chunks' contents instead of stopping at the checksum (a wrong one is
// refused as any damaged file; the corpus keeps a few).

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/common/base64.hpp"
#include "core/desktop/clipboard_image_limits.hpp"
#include "core/desktop/image_placement.hpp"
#include "core/platform/fake/fake_clipboard.hpp"
#include "core/platform/linux/libpng_codec.hpp"
#include "core/platform/linux/testing/png_chunk_crc.hpp"
#include "tests/fuzz/fuzz_check.hpp"

namespace {

using quib::linux_platform::png_chunk_crc;
using quib::platform::ImageLimits;
using quib::platform::PngInput;
using quib::platform::RgbaImage;

std::uint32_t read_be32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// The file with every whole chunk's checksum set right.
std::vector<std::uint8_t> with_checksums(std::span<const std::uint8_t> file) {
    std::vector<std::uint8_t> out(file.begin(), file.end());
    std::size_t at = 8;
    while (at + 12 <= out.size()) {
        const std::size_t length = read_be32(&out[at]);
        if (length > out.size() - at - 12) break;
        const auto crc = png_chunk_crc(&out[at + 4], length + 4);
        for (int i = 0; i < 4; ++i) out[at + 8 + length + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
        at += 12 + length;
    }
    return out;
}

// Smaller than the clipboard's, so the fuzzer spends its time on the format.
constexpr ImageLimits kOfferedLimits{2048, 2048, 4u << 20};

void check_image(quib::linux_platform::LibpngCodec& png, const RgbaImage& image, const ImageLimits& limits) {
    FUZZ_REQUIRE(image.width > 0 && image.height > 0);
    FUZZ_REQUIRE(image.width <= limits.max_width && image.height <= limits.max_height);
    FUZZ_REQUIRE(image.pixels.size() == std::size_t{image.width} * image.height * 4);
    FUZZ_REQUIRE(image.pixels.size() <= limits.max_pixel_bytes);
    const auto encoded = png.encode(image);
    FUZZ_REQUIRE(encoded.has_value());
    const auto decoded = png.decode(*encoded, limits, PngInput::RgbaOnly);
    FUZZ_REQUIRE(decoded.ok() && decoded.value() == image);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const auto checked = with_checksums({data + 1, size - 1});
    // A header within the clipboard's limits may still ask for 256 MiB of
    // pixels: allowed, but at that cost per input the fuzzer would spend its
    // time and memory on zeroing. Such files are the unit tests' to try.
    if (checked.size() >= 24 && std::uint64_t{read_be32(&checked[16])} * read_be32(&checked[20]) > (1u << 20)) return 0;
    const std::span<const std::uint8_t> file(checked);
    quib::linux_platform::LibpngCodec png;
    if (data[0] % 2 == 0) {
        quib::fake::FakeClipboard clipboard;
        const auto placed = quib::desktop::clip_place_image(clipboard, png, quib::base64_encode(file));
        if (!placed) {
            FUZZ_REQUIRE(placed.error().message == "bad png");
            return 0;
        }
        const auto limits = quib::desktop::kClipboardImageLimits;
        const auto image = clipboard.read_image(limits);
        FUZZ_REQUIRE(image.has_value());
        check_image(png, *image, limits);
        return 0;
    }
    const auto decoded = png.decode(file, kOfferedLimits, PngInput::AnyConverted);
    if (!decoded) {
        FUZZ_REQUIRE(!decoded.error().message.empty());
        return 0;
    }
    check_image(png, decoded.value(), kOfferedLimits);
    return 0;
}
