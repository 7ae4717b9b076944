/*
 * Builds an icon from RGBA pixels. It fills a 32-bit top-down DIB section in the byte order its
 * masks define and pairs it with a monochrome mask through CreateIconIndirect. Both bitmaps are
 * deleted before returning, because the icon holds its own copies.
 */
#include "core/platform/windows/icon_image.hpp"

#include <cstring>

namespace quib::windows_platform {

HICON icon_from_rgba(const platform::RgbaImage& image) {
    // The size check keeps the copy loop below within both buffers; the product is formed in
    // size_t.
    if (image.width == 0 || image.height == 0 || image.pixels.size() != std::size_t{image.width} * image.height * 4) {
        return nullptr;
    }
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof(header);
    header.bV5Width = static_cast<LONG>(image.width);
    header.bV5Height = -static_cast<LONG>(image.height);  // top-down, as the pixels come
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;

    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HBITMAP colour = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (colour == nullptr) return nullptr;
    auto* target = static_cast<std::uint8_t*>(bits);
    // With these masks blue is the low byte in memory, so RGBA (10, 20, 30, 99) is stored as 30,
    // 20, 10, 99.
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
        target[i] = image.pixels[i + 2];
        target[i + 1] = image.pixels[i + 1];
        target[i + 2] = image.pixels[i];
        target[i + 3] = image.pixels[i + 3];
    }
    // The alpha channel decides; the mask only has to exist.
    HBITMAP mask = CreateBitmap(static_cast<int>(image.width), static_cast<int>(image.height), 1, 1, nullptr);
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmColor = colour;
    info.hbmMask = mask;
    HICON icon = mask != nullptr ? CreateIconIndirect(&info) : nullptr;
    // Reached on every path once the colour bitmap exists, whether or not the mask or the icon
    // could be made.
    DeleteObject(colour);
    if (mask != nullptr) DeleteObject(mask);
    return icon;
}

}  // namespace quib::windows_platform
