/*
 * Builds the CLIPBOARD answers this program gives other programs and decodes what it reads back
 * from them, with atoms passed in as plain numbers. answer_selection takes what is held and one
 * asked target and returns either a TARGETS list of atoms or 8-bit data of one type, or no value
 * for a refusal. selection_text and hint_says_secret work on bytes received from another owner.
 */
#include "core/platform/linux/x11_selection_data.hpp"

#include <algorithm>
#include <string_view>

#include "core/common/utf8.hpp"

namespace quib::linux_platform {
namespace {

// An empty buffer counts as ASCII, so an empty text is also offered as STRING and text/plain.
bool is_ascii(const std::vector<std::uint8_t>& bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t c) { return c < 0x80; });
}

}  // namespace

// For an ASCII secret text, TARGETS lists seven atoms: TARGETS, UTF8_STRING,
// text/plain;charset=utf-8, TEXT, STRING, text/plain and the password hint. For a non-ASCII plain
// text it lists only the first four.
std::optional<SelectionAnswer> answer_selection(const ClipboardContent& content, SelectionAtom target,
                                                const SelectionAtoms& atoms) {
    const bool text = content.kind == ClipboardContent::Kind::Text;
    const bool image = content.kind == ClipboardContent::Kind::Image;
    if (!text && !image) return std::nullopt;
    if (target == atoms.targets) {
        SelectionAnswer answer{atoms.atom, {}, {atoms.targets}};
        if (text) {
            answer.atoms.insert(answer.atoms.end(), {atoms.utf8_string, atoms.text_plain_utf8, atoms.text});
            // STRING and text/plain are read as Latin-1, so they are offered only when the bytes
            // mean the same in Latin-1 and UTF-8.
            if (is_ascii(content.data)) answer.atoms.insert(answer.atoms.end(), {atoms.string, atoms.text_plain});
            if (content.secret) answer.atoms.push_back(atoms.password_hint);
        }
        if (image) answer.atoms.push_back(atoms.image_png);
        return answer;
    }
    // A TEXT request is answered with the type UTF8_STRING, not TEXT.
    if (text && (target == atoms.utf8_string || target == atoms.text)) return SelectionAnswer{atoms.utf8_string, content.data, {}};
    if (text && target == atoms.text_plain_utf8) return SelectionAnswer{target, content.data, {}};
    if (text && (target == atoms.string || target == atoms.text_plain) && is_ascii(content.data)) {
        return SelectionAnswer{target, content.data, {}};
    }
    if (text && content.secret && target == atoms.password_hint) {
        // The hint goes out as the six letters alone, with no terminating NUL.
        const std::string_view hint = "secret";
        return SelectionAnswer{target, {hint.begin(), hint.end()}, {}};
    }
    if (image && target == atoms.image_png) return SelectionAnswer{target, content.data, {}};
    return std::nullopt;  // MULTIPLE among them
}

std::string selection_text(std::span<const std::uint8_t> data, bool latin1) {
    const std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
    return latin1 ? latin1_to_utf8(bytes) : std::string(bytes);
}

// For example, "secret\n\0" gives true, while "secrets" and an empty buffer give false.
bool hint_says_secret(std::span<const std::uint8_t> data) {
    std::string_view value(reinterpret_cast<const char*>(data.data()), data.size());
    while (!value.empty() && (value.back() == '\0' || value.back() == '\n')) value.remove_suffix(1);
    return value == "secret";
}

}  // namespace quib::linux_platform
