// The stored settings text, whatever it holds: reading never fails (anything
// unreadable reads as the defaults), and settings written back read the same.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/common/json.hpp"
#include "core/state/settings.hpp"
#include "tests/fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto settings = quib::state::parse_settings_text(text);
    const auto written = quib::write_json_fixed_order(quib::state::settings_to_json(settings));
    FUZZ_REQUIRE(written.ok());
    FUZZ_REQUIRE(quib::state::parse_settings_text(written.value()) == settings);
    return 0;
}
