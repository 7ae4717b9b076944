/*
 * encode counts each call and, unless fail_encoding is set, returns an ASCII header of width, "x"
 * and height followed by the raw pixel bytes; decode logs the limits and input kind, then answers
 * the outcome of the first `decodes` entry whose bytes equal the input, else a "not a png" error.
 */
#pragma once

#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "core/platform/png_codec.hpp"

namespace quib::fake {

// Encodes an image as "png:W×H:" followed by its pixels; decodes by a table
// that the test fills. Records the limits and input kind of every decode.
class FakePngCodec final : public platform::PngCodec {
public:
    std::optional<std::vector<std::uint8_t>> encode(const platform::RgbaImage& image) override {
        std::lock_guard lock(mutex_);
        ++encodes;
        if (fail_encoding) return std::nullopt;
        const std::string head = "png:" + std::to_string(image.width) + "x" + std::to_string(image.height) + ":";
        std::vector<std::uint8_t> out(head.begin(), head.end());
        out.insert(out.end(), image.pixels.begin(), image.pixels.end());
        return out;
    }
    Result<platform::RgbaImage> decode(std::span<const std::uint8_t> png, const platform::ImageLimits& limits,
                                       platform::PngInput input) override {
        std::lock_guard lock(mutex_);
        decoded_limits.push_back(limits);
        decoded_inputs.push_back(input);
        // The input becomes a string so a key copied from encode's output matches byte for byte;
        // with duplicate keys the earlier entry wins.
        const std::string key(png.begin(), png.end());
        for (const auto& [bytes, outcome] : decodes) {
            if (bytes == key) return outcome;
        }
        return CoreError::other("not a png");
    }

    bool fail_encoding = false;
    int encodes = 0;
    std::vector<std::pair<std::string, Result<platform::RgbaImage>>> decodes;
    std::vector<platform::ImageLimits> decoded_limits;
    std::vector<platform::PngInput> decoded_inputs;

private:
    std::mutex mutex_;
};

}  // namespace quib::fake
