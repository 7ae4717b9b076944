#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quib::linux_platform {

// The data of the CLIPBOARD selection as this program offers it to other
// programs and reads it from them, apart from the X connection that carries
// it: atoms are plain numbers here, found by the caller.

using SelectionAtom = std::uint32_t;

struct SelectionAtoms {
    SelectionAtom atom;  // the type of a list of atoms
    SelectionAtom targets;
    SelectionAtom utf8_string;
    SelectionAtom text;
    SelectionAtom text_plain_utf8;
    SelectionAtom string;  // Latin-1
    SelectionAtom text_plain;
    SelectionAtom password_hint;
    SelectionAtom image_png;
};

// What the program holds on the clipboard.
struct ClipboardContent {
    enum class Kind { None, Text, Image } kind = Kind::None;
    std::vector<std::uint8_t> data;  // UTF-8 text or PNG file
    bool secret = false;
};

// The answer to another program asking for one target: 8-bit data of a
// type, or (for TARGETS) a list of atoms.
struct SelectionAnswer {
    SelectionAtom type = 0;
    std::vector<std::uint8_t> bytes;
    std::vector<SelectionAtom> atoms;  // when type is the atom type
};

// Texts go out as UTF8_STRING (also for TEXT), text/plain;charset=utf-8 and,
// when ASCII, STRING and text/plain; secrets also answer the target
// x-kde-passwordManagerHint with "secret"; images go out as image/png; TARGETS
// lists what is offered. No value: the target is refused (or nothing is held).
std::optional<SelectionAnswer> answer_selection(const ClipboardContent& content, SelectionAtom target,
                                                const SelectionAtoms& atoms);

// A text another program offers, as the program reads it: UTF8_STRING data
// as given (the watcher makes it valid), Latin-1 STRING data as UTF-8.
std::string selection_text(std::span<const std::uint8_t> data, bool latin1);

// Whether another program's x-kde-passwordManagerHint data says "secret"
// (trailing NULs and line ends aside).
bool hint_says_secret(std::span<const std::uint8_t> data);

}  // namespace quib::linux_platform
