// The clipboard's data between this program and others, whatever it holds.
// Served: every target that TARGETS lists is answered, nothing else is (but
// TARGETS itself); a text read back through what is served is the text held;
// only a secret answers the password hint, and the hint read back says
// "secret". Read: any text another program offers becomes a text, Latin-1
// always valid UTF-8; any hint data gives a verdict.
//
// The first byte: bits 0-1 the kind held (nothing, text, image, text),
// bit 2 secret; the second byte picks the target asked for; the rest is the
// data held (and offered by the other program).

#include <cstdint>
#include <span>
#include <string>

#include "core/common/utf8.hpp"
#include "core/platform/linux/x11_selection_data.hpp"
#include "tests/fuzz/fuzz_check.hpp"

namespace {

using namespace quib::linux_platform;

// Numbers as an X server might give them; 31 is STRING's fixed atom.
constexpr SelectionAtoms kAtoms{4, 300, 301, 302, 303, 31, 304, 305, 306};
constexpr SelectionAtom kAsked[] = {300, 301, 302, 303, 31, 304, 305, 306, 4, 0, 999};

bool listed(const SelectionAnswer& targets, SelectionAtom target) {
    for (auto atom : targets.atoms) {
        if (atom == target) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::span<const std::uint8_t> bytes(data + 2, size - 2);
    static constexpr ClipboardContent::Kind kKinds[] = {ClipboardContent::Kind::None, ClipboardContent::Kind::Text,
                                                        ClipboardContent::Kind::Image, ClipboardContent::Kind::Text};
    const ClipboardContent content{kKinds[data[0] & 3], {bytes.begin(), bytes.end()}, (data[0] & 4) != 0};
    const auto asked = kAsked[data[1] % std::size(kAsked)];

    const auto targets = answer_selection(content, kAtoms.targets, kAtoms);
    const auto answer = answer_selection(content, asked, kAtoms);
    if (content.kind == ClipboardContent::Kind::None) {
        FUZZ_REQUIRE(!targets && !answer);
    } else {
        FUZZ_REQUIRE(targets && targets->type == kAtoms.atom && listed(*targets, kAtoms.targets));
        FUZZ_REQUIRE(answer.has_value() == listed(*targets, asked));
    }
    if (answer && asked != kAtoms.targets) {
        FUZZ_REQUIRE(answer->atoms.empty());
        if (asked == kAtoms.password_hint) {
            FUZZ_REQUIRE(content.secret && hint_says_secret(answer->bytes));
        } else {
            FUZZ_REQUIRE(answer->bytes == content.data);
            if (content.kind == ClipboardContent::Kind::Text) {
                const bool latin1 = answer->type == kAtoms.string;
                const std::string text(content.data.begin(), content.data.end());
                FUZZ_REQUIRE(selection_text(answer->bytes, latin1) == text);
            }
        }
    }

    // The same bytes as another program's offer.
    FUZZ_REQUIRE(quib::is_valid_utf8(selection_text(bytes, /*latin1=*/true)));
    FUZZ_REQUIRE(selection_text(bytes, /*latin1=*/false).size() == bytes.size());
    (void)hint_says_secret(bytes);
    return 0;
}
