/*
 * Tests split_accelerator against well-formed and malformed texts, and function_key_number at the
 * edges of f1 to f24 and just outside them.
 */
#include "core/common/accelerator_text.hpp"

#include <gtest/gtest.h>

namespace quib {
namespace {

using A = AcceleratorText;

TEST(AcceleratorText, ModifiersInAnyCaseAndSpellingThenOneKey) {
    struct Case {
        const char* text;
        AcceleratorText expected;
    };
    const Case cases[] = {
        {"Ctrl+Alt+F", {A::kCtrl | A::kAlt, "f"}},
        {"control+SHIFT+Space", {A::kCtrl | A::kShift, "space"}},
        {"Meta+F12", {A::kSuper, "f12"}},
        {"Super+7", {A::kSuper, "7"}},
        {"Backslash", {0, "backslash"}},
        {"Alt+NoSuchKey", {A::kAlt, "nosuchkey"}},  // the platform refuses it, not the grammar
    };
    for (const Case& c : cases) {
        // Labels any failed expectation with the text being tested.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(split_accelerator(c.text), c.expected);
    }
}

TEST(AcceleratorText, MalformedTextsAreRefused) {
    // Each text breaks a different rule: an empty part, a trailing "+", a key before a modifier, a
    // second key, a repeated modifier bit, or no key at all.
    for (const char* text : {"", "+", "Ctrl+", "Ctrl++F", "F+Ctrl", "Ctrl+F+G", "Ctrl+Ctrl+F",
                             "Win+Cmd+F" /* one modifier, two names */, "Ctrl+Alt"}) {
        EXPECT_FALSE(split_accelerator(text)) << text;
    }
}

TEST(AcceleratorText, FunctionKeysAreF1ToF24) {
    EXPECT_EQ(function_key_number("f1"), 1);
    EXPECT_EQ(function_key_number("f24"), 24);
    for (const char* key : {"f0", "f01", "f25", "f100", "f", "fx", "g1"}) {
        EXPECT_FALSE(function_key_number(key)) << key;
    }
}

}  // namespace
}  // namespace quib
