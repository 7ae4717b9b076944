// The JSON readers on any text. They never fail other than with an error
// value, and agree with each other: the reader that refuses repeated members
// accepts a text exactly when the plain one does and notes no repeat, and the
// order-keeping reader accepts the same texts.

#include <cstdint>
#include <string_view>

#include "core/common/json.hpp"
#include "tests/fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto plain = quib::read_json(text);
    const auto strict = quib::read_json(text, /*refuse_duplicates=*/true);
    std::vector<quib::RepeatedMember> repeats;
    const auto noting = quib::read_json_noting_repeats(text, repeats);
    const auto ordered = quib::read_ordered_json(text);

    const bool read = plain.ok();
    FUZZ_REQUIRE(noting.ok() == read);
    FUZZ_REQUIRE(ordered.ok() == read);
    FUZZ_REQUIRE(strict.ok() == (read && repeats.empty()));
    return 0;
}
