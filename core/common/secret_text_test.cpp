#include "core/common/secret_text.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string_view>

namespace quib {
namespace {

// Whether the bytes of the object itself (where a short text lives) still hold
// `text`, or all of it but the first character (which an emptied string
// overwrites with its terminator).
bool object_holds(const SecretText& secret, std::string_view text) {
    const std::string_view bytes(reinterpret_cast<const char*>(&secret), sizeof secret);
    return bytes.find(text.substr(1)) != std::string_view::npos;
}

TEST(SecretText, AShortTextLeavesNoBytesInTheObjectItMovedFrom) {
    SecretText source("hunter2");
    ASSERT_TRUE(object_holds(source, "hunter2")) << "a short text is kept inside the object";
    SecretText moved(std::move(source));
    EXPECT_EQ(moved.view(), "hunter2");
    EXPECT_FALSE(object_holds(source, "hunter2"));

    SecretText assigned;
    assigned = std::move(moved);
    EXPECT_EQ(assigned.view(), "hunter2");
    EXPECT_FALSE(object_holds(moved, "hunter2"));
}

TEST(SecretText, AReplacedShortTextLeavesNoBytes) {
    SecretText secret("hunter2");
    secret.assign("ab");
    EXPECT_EQ(secret.view(), "ab");
    EXPECT_FALSE(object_holds(secret, "hunter2"));
}

}  // namespace
}  // namespace quib
