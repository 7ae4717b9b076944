/*
 * Encodes RGBA images to PNG bytes, and decodes PNG bytes to RGBA images, through the Windows
 * Imaging Component. Each call sets up its own multithreaded COM apartment and factory, so calls
 * share no state. Encoding writes one frame into a memory-backed stream and copies the finished
 * file out. Decoding first reads the signature and the IHDR header by hand, refusing wrong layouts
 * and oversized images before WIC sees any pixel data. It then converts the first frame to BGRA
 * and swaps it into the RGBA order RgbaImage holds.
 */
#include "core/platform/windows/wic_png_codec.hpp"

#include <wincodec.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "core/platform/windows/com_apartment.hpp"

namespace quib::windows_platform {
namespace {

constexpr std::array<std::uint8_t, 8> kSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// This is 29 bytes: 8 for the signature, 4 for the first chunk's length and 4 for its type, then
// 13 of IHDR data. Width sits at offset 16, height at 20, bit depth at 24 and colour type at 25,
// all inside it.
constexpr std::size_t kHeaderEnd = 8 + 8 + 13;  // signature, chunk length and type, IHDR data
constexpr std::uint8_t kColourTypeRgba = 6;

// Reads four bytes, most significant first, so 00 00 01 00 gives 256. The caller must make sure
// offset + 3 is in range.
std::uint32_t big_endian_at(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return (std::uint32_t{bytes[offset]} << 24) | (std::uint32_t{bytes[offset + 1]} << 16) |
           (std::uint32_t{bytes[offset + 2]} << 8) | bytes[offset + 3];
}

// Red and blue change places: WIC's PNG coder works in BGRA.
void swap_red_blue(std::vector<std::uint8_t>& pixels) {
    // The i + 3 bound leaves any trailing bytes short of a whole pixel untouched.
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) std::swap(pixels[i], pixels[i + 2]);
}

ComPtr<IWICImagingFactory> make_factory() {
    ComPtr<IWICImagingFactory> factory;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                factory.out_void()))) {
        // The pointer is left empty on failure, so callers only need to test it for null.
        factory.reset();
    }
    return factory;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> WicPngCodec::encode(const platform::RgbaImage& image) {
    // The product is computed in 64 bits because 65536 × 65536 × 4 is 2^34, which would wrap in
    // 32. The UINT check keeps the buffer size later passed to WritePixels exact.
    const std::uint64_t size = std::uint64_t{image.width} * image.height * 4;
    if (image.width == 0 || image.height == 0 || image.pixels.size() != size ||
        size > std::numeric_limits<UINT>::max()) {
        return std::nullopt;
    }
    ComApartment com(COINIT_MULTITHREADED);
    if (!com.usable()) return std::nullopt;
    auto factory = make_factory();
    if (!factory) return std::nullopt;

    ComPtr<IStream> stream;
    ComPtr<IWICBitmapEncoder> encoder;
    ComPtr<IWICBitmapFrameEncode> frame;
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, stream.out())) ||
        FAILED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.out())) ||
        FAILED(encoder->Initialize(stream.get(), WICBitmapEncoderNoCache)) ||
        FAILED(encoder->CreateNewFrame(frame.out(), nullptr)) || FAILED(frame->Initialize(nullptr)) ||
        FAILED(frame->SetSize(image.width, image.height))) {
        return std::nullopt;
    }
    // The coder answers the layout it will write; both give an RGBA file.
    WICPixelFormatGUID format = GUID_WICPixelFormat32bppRGBA;
    if (FAILED(frame->SetPixelFormat(&format))) return std::nullopt;
    // This is a copy, so the BGRA swap never touches the caller's image.
    std::vector<std::uint8_t> pixels = image.pixels;
    if (IsEqualGUID(format, GUID_WICPixelFormat32bppBGRA)) {
        swap_red_blue(pixels);
    } else if (!IsEqualGUID(format, GUID_WICPixelFormat32bppRGBA)) {
        return std::nullopt;
    }
    // The stride is width × 4 with rows packed. The frame is committed before the encoder, which
    // then finishes the file in the stream.
    if (FAILED(frame->WritePixels(image.height, image.width * 4, static_cast<UINT>(pixels.size()), pixels.data())) ||
        FAILED(frame->Commit()) || FAILED(encoder->Commit())) {
        return std::nullopt;
    }

    STATSTG stat{};
    HGLOBAL memory = nullptr;
    // Stat gives the number of bytes the encoder wrote; that count, not the size of the memory
    // block, bounds the copy below.
    if (FAILED(stream->Stat(&stat, STATFLAG_NONAME)) || FAILED(GetHGlobalFromStream(stream.get(), &memory))) {
        return std::nullopt;
    }
    const auto* data = static_cast<const std::uint8_t*>(GlobalLock(memory));
    if (data == nullptr) return std::nullopt;
    std::vector<std::uint8_t> file(data, data + stat.cbSize.QuadPart);
    GlobalUnlock(memory);
    return file;
}

Result<platform::RgbaImage> WicPngCodec::decode(std::span<const std::uint8_t> png, const platform::ImageLimits& limits,
                                                platform::PngInput input) {
    if (png.size() < kSignature.size() || !std::equal(kSignature.begin(), kSignature.end(), png.begin())) {
        return CoreError::other("not a PNG file");
    }
    // A file shorter than 29 bytes, or one whose first chunk is not IHDR, is refused before any
    // field is read at a fixed offset.
    if (png.size() < kHeaderEnd || std::memcmp(png.data() + 12, "IHDR", 4) != 0) {
        return CoreError::other("damaged PNG file");
    }
    const std::uint32_t width = big_endian_at(png, 16);
    const std::uint32_t height = big_endian_at(png, 20);
    const std::uint8_t bit_depth = png[24];
    const std::uint8_t colour_type = png[25];
    // This comes before every other check on the header, so RgbaOnly refuses an RGB or grey file
    // with this message even when the file is also too large.
    if (input == platform::PngInput::RgbaOnly && (colour_type != kColourTypeRgba || bit_depth != 8)) {
        return CoreError::other("not RGBA with 8 bits per channel");
    }
    if (width == 0 || height == 0) return CoreError::other("damaged PNG file");
    // InitializeFromMemory takes a DWORD length.
    if (png.size() > std::numeric_limits<DWORD>::max()) return CoreError::other("too large");
    // The size is judged from the header alone, with a 64-bit product; for example, a 2 × 1 image
    // needs 8 bytes and is refused when max_pixel_bytes is 7.
    if (width > limits.max_width || height > limits.max_height ||
        std::uint64_t{width} * height * 4 > limits.max_pixel_bytes) {
        return CoreError::other("too large");
    }

    ComApartment com(COINIT_MULTITHREADED);
    if (!com.usable()) return CoreError::other("the imaging component is not available");
    auto factory = make_factory();
    if (!factory) return CoreError::other("the imaging component is not available");
    ComPtr<IWICStream> stream;
    ComPtr<IWICBitmapDecoder> decoder;
    ComPtr<IWICBitmapFrameDecode> frame;
    ComPtr<IWICBitmapSource> converted;
    UINT decoded_width = 0;
    UINT decoded_height = 0;
    // The decoded frame must match the header's size, because the pixel buffer below is sized from
    // the header's width and height, which were checked against the limits.
    if (FAILED(factory->CreateStream(stream.out())) ||
        FAILED(stream->InitializeFromMemory(const_cast<BYTE*>(png.data()), static_cast<DWORD>(png.size()))) ||
        FAILED(factory->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand, decoder.out())) ||
        FAILED(decoder->GetFrame(0, frame.out())) || FAILED(frame->GetSize(&decoded_width, &decoded_height)) ||
        decoded_width != width || decoded_height != height ||
        FAILED(WICConvertBitmapSource(GUID_WICPixelFormat32bppBGRA, frame.get(), converted.out()))) {
        return CoreError::other("damaged PNG file");
    }
    platform::RgbaImage image;
    image.width = width;
    image.height = height;
    image.pixels.resize(std::size_t{width} * height * 4);
    if (FAILED(converted->CopyPixels(nullptr, width * 4, static_cast<UINT>(image.pixels.size()), image.pixels.data()))) {
        return CoreError::other("damaged PNG file");
    }
    // WIC returned BGRA; swapping red and blue gives RGBA.
    swap_red_blue(image.pixels);
    return image;
}

}  // namespace quib::windows_platform
