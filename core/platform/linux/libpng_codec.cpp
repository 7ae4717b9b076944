/*
 * Encodes RGBA images to PNG bytes and decodes PNG bytes to RGBA, entirely in memory, through
 * libpng with read and write callbacks instead of files. Both methods install jump_back as
 * libpng's error handler, so any libpng error returns to the setjmp in the method. The branch
 * there destroys libpng's structures and reports failure. Objects that must survive that jump live
 * in a heap-held state struct. Decoding reads the header, applies the caller's limits and layout
 * choice, sets transformations that bring every layout to 8-bit RGBA, and then reads rows straight
 * into the image's pixel buffer.
 */
#include "core/platform/linux/libpng_codec.hpp"

#include <png.h>

#include <csetjmp>
#include <memory>
#include <cstring>

namespace quib::linux_platform {
namespace {

// Ancillary chunks (text, profiles) may not take more memory than this.
constexpr png_alloc_size_t kChunkMemoryLimit = 1u << 20;

struct Reader {
    std::span<const std::uint8_t> input;
    std::size_t offset = 0;
};

// The remaining length is compared instead of offset plus length, and offset only grows by checked
// amounts. For example, with 10 bytes of input and an offset of 8, a request for 4 bytes calls
// png_error, and decode reports a damaged file.
void read_from_memory(png_structp png, png_bytep out, png_size_t length) {
    auto* reader = static_cast<Reader*>(png_get_io_ptr(png));
    if (length > reader->input.size() - reader->offset) png_error(png, "truncated");
    std::memcpy(out, reader->input.data() + reader->offset, length);
    reader->offset += length;
}

// libpng calls this many times while writing; each call appends the next piece of the file.
void write_to_memory(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Output goes straight into the vector, so there is nothing to flush.
void flush_nothing(png_structp) {}

// libpng reports errors by a jump back into the caller; its messages go nowhere.
[[noreturn]] void jump_back(png_structp png, png_const_charp) { png_longjmp(png, 1); }
// Warnings are dropped; only errors stop the work.
void no_warnings(png_structp, png_const_charp) {}

// Every object that lives across the jump target sits here, in memory.
struct DecodeState {
    Reader reader;
    // Pixels are read into this image, which is moved out on success.
    platform::RgbaImage image;
    // One pointer per row into the pixel buffer of the image being encoded or decoded.
    std::vector<png_bytep> rows;
    // Set just before a deliberate png_error, so the handler reports this reason instead of
    // "damaged PNG file".
    std::string refusal;
};

struct EncodeState {
    std::vector<std::uint8_t> out;
    std::vector<png_bytep> rows;
};

}  // namespace

std::optional<std::vector<std::uint8_t>> LibpngCodec::encode(const platform::RgbaImage& image) {
    // The pixel buffer must hold exactly width × height × 4 bytes; a 3×2 image needs 24. The size
    // must also be nonzero and within libpng's user maxima. Anything else encodes to nothing.
    if (image.width == 0 || image.height == 0 ||
        image.pixels.size() != std::size_t{image.width} * image.height * 4 || image.width > PNG_USER_WIDTH_MAX ||
        image.height > PNG_USER_HEIGHT_MAX) {
        return std::nullopt;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, jump_back, no_warnings);
    if (png == nullptr) return std::nullopt;
    png_infop info = png_create_info_struct(png);
    auto state = std::make_unique<EncodeState>();
    // setjmp returns zero when first called and nonzero when libpng jumps back after an error.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return std::nullopt;
    }
    png_set_write_fn(png, &state->out, write_to_memory, flush_nothing);
    png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    state->rows.resize(image.height);
    for (std::uint32_t y = 0; y < image.height; ++y) {
        // libpng's row type is not const, but writing only reads the rows.
        state->rows[y] = const_cast<png_bytep>(image.pixels.data() + std::size_t{y} * image.width * 4);
    }
    png_set_rows(png, info, state->rows.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::move(state->out);
}

Result<platform::RgbaImage> LibpngCodec::decode(std::span<const std::uint8_t> bytes, const platform::ImageLimits& limits,
                                                platform::PngInput input) {
    // The 8-byte signature is checked before any libpng structure is made.
    if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) return CoreError::other("not a PNG file");
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, jump_back, no_warnings);
    if (png == nullptr) return CoreError::other("out of memory");
    png_infop info = png_create_info_struct(png);
    auto state = std::make_unique<DecodeState>();
    state->reader.input = bytes;
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        // An empty refusal means libpng stopped on its own, for example on truncation or a bad
        // checksum.
        return CoreError::other(state->refusal.empty() ? std::string("damaged PNG file") : state->refusal);
    }
    png_set_read_fn(png, &state->reader, read_from_memory);
    // With these limits, png_read_info rejects an oversized header before any pixel memory is
    // allocated.
    png_set_user_limits(png, limits.max_width, limits.max_height);
    png_set_chunk_malloc_max(png, kChunkMemoryLimit);
    png_read_info(png, info);

    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const int color_type = png_get_color_type(png, info);
    const int bit_depth = png_get_bit_depth(png, info);
    // Under RgbaOnly, anything but 8-bit RGBA is refused; a 16-bit RGBA file fails here.
    if (input == platform::PngInput::RgbaOnly && (color_type != PNG_COLOR_TYPE_RGBA || bit_depth != 8)) {
        state->refusal = "not RGBA with 8 bits per channel";
        png_error(png, "layout");
    }
    // Computed in size_t from the header alone, before allocating. A 100×50 image needs 20000
    // bytes, so a limit of 19999 refuses it.
    if (std::size_t{width} * height * 4 > limits.max_pixel_bytes) {
        state->refusal = "too large";
        png_error(png, "size");
    }
    // Everything else becomes RGBA, 8 bits per channel.
    if (color_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (color_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (bit_depth == 16) png_set_strip_16(png);
    if (color_type == PNG_COLOR_TYPE_GRAY || color_type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    // Opaque alpha 0xff is added only when neither an alpha channel nor a tRNS chunk provides one.
    // For example, an 8-bit RGB pixel gains 0xff as its fourth byte.
    if (!(color_type & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS)) {
        png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    }
    // Lets png_read_image assemble interlaced files through all their passes.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // After the transformations, each row must be width × 4 bytes. Any layout that misses this
    // leaves refusal empty and is reported as a damaged file.
    if (png_get_rowbytes(png, info) != std::size_t{width} * 4) png_error(png, "layout");

    state->image.width = width;
    state->image.height = height;
    // The buffer is sized only after every check on the header has passed.
    state->image.pixels.resize(std::size_t{width} * height * 4);
    state->rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) state->rows[y] = state->image.pixels.data() + std::size_t{y} * width * 4;
    png_read_image(png, state->rows.data());
    // Also reads the chunks after the image data, so an error there still fails the decode.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return std::move(state->image);
}

}  // namespace quib::linux_platform
