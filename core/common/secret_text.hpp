#pragma once

#include <string>
#include <string_view>

#include "core/common/crypto.hpp"

namespace quib {

// A text that holds a secret (a password on its way to the clipboard): its
// bytes are overwritten when it is replaced, moved from or goes away, so no
// freed buffer keeps them.
class SecretText {
public:
    SecretText() = default;
    explicit SecretText(std::string_view text) : text_(text) {}
    SecretText(const SecretText& other) : text_(other.text_) {}
    SecretText(SecretText&& other) noexcept : text_(std::move(other.text_)) { other.wipe(); }
    SecretText& operator=(const SecretText& other) {
        if (this != &other) assign(other.text_);
        return *this;
    }
    SecretText& operator=(SecretText&& other) noexcept {
        if (this != &other) {
            wipe();
            text_ = std::move(other.text_);
            other.wipe();
        }
        return *this;
    }
    ~SecretText() { wipe(); }

    void assign(std::string_view text) {
        wipe();
        text_.assign(text);
    }
    std::string_view view() const { return text_; }

private:
    // Over the whole buffer, not only the current length: a short text lives
    // inside the object, where a move leaves its bytes behind.
    void wipe() noexcept {
        text_.resize(text_.capacity());
        secure_zero(text_.data(), text_.size());
        text_.clear();
    }

    std::string text_;
};

}  // namespace quib
