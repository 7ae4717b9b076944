#pragma once

#include <cstddef>
#include <cstdint>

namespace quib::linux_platform {

// The CRC-32 a PNG chunk carries over its type and data, for tests that make
// or change chunks by hand and need the file to stay well formed.
inline std::uint32_t png_chunk_crc(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xffffffffu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

}  // namespace quib::linux_platform
