// The strict Base64 reader on any text: it never fails other than with an
// error value, and what it accepts is exactly what the writer would write.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/common/base64.hpp"
#include "tests/fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto decoded = quib::base64_decode(text);
    if (const auto* bytes = std::get_if<quib::Bytes>(&decoded)) FUZZ_REQUIRE(quib::base64_encode(*bytes) == text);
    return 0;
}
