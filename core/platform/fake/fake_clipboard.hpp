/*
 * An in-memory clipboard for tests. One text slot, one image slot and a secret flag live under a
 * single mutex. Every platform call appends its name, and for writes the text or the image size,
 * to a call log that a test reads or clears. The user_copies methods stand for another program,
 * while fail_text_reads, fail_writes and during_next_read set up failures or a race.
 */
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/platform/clipboard.hpp"

namespace quib::fake {

// A clipboard in memory that records every call and can be told to fail.
class FakeClipboard final : public platform::Clipboard {
public:
    // The text and the pending action are taken under the lock, and the action then runs unlocked,
    // so it can call back into the clipboard without deadlock. The text returned is the one taken
    // before the action ran.
    std::optional<std::string> read_text() override {
        std::optional<std::string> text;
        std::function<void()> during;
        {
            std::lock_guard lock(mutex_);
            calls_.emplace_back("read_text");
            // Each failing read uses up one count and returns no value, like an empty clipboard,
            // but the stored text stays.
            if (unreadable_text_reads_ > 0) {
                --unreadable_text_reads_;
            } else {
                text = text_;
            }
            // Exchanging with nullptr makes the action one-shot: a second read runs nothing.
            during = std::exchange(during_next_read_, nullptr);
        }
        // What happens while the read's answer travels back.
        if (during) during();
        return text;
    }
    std::optional<platform::RgbaImage> read_image(const platform::ImageLimits& limits) override {
        std::lock_guard lock(mutex_);
        calls_.emplace_back("read_image");
        // An image over any limit reads as absent: an image 1000 pixels wide with max_width 800
        // gives no value.
        if (!image_ || image_->width > limits.max_width || image_->height > limits.max_height ||
            image_->pixels.size() > limits.max_pixel_bytes) {
            return std::nullopt;
        }
        return image_;
    }
    Status write_secret_text(std::string_view text) override {
        return write("write_secret_text " + std::string(text), std::string(text), true);
    }
    Status write_text(std::string_view text) override {
        return write("write_text " + std::string(text), std::string(text), false);
    }
    Status write_image(const platform::RgbaImage& image) override {
        std::lock_guard lock(mutex_);
        calls_.push_back("write_image " + std::to_string(image.width) + "x" + std::to_string(image.height));
        // A set write error fails the write before anything changes, so the text and image stay as
        // they were.
        if (write_error_) return CoreError::other(*write_error_);
        text_.reset();
        // An image write drops any text, just as a text write drops any image.
        image_ = image;
        return ok_status();
    }
    void empty() override {
        std::lock_guard lock(mutex_);
        calls_.emplace_back("empty");
        text_.reset();
        image_.reset();
    }

    // What another program puts there.
    void user_copies_text(std::string text) {
        std::lock_guard lock(mutex_);
        text_ = std::move(text);
        image_.reset();
        secret_ = false;
    }
    // What another program puts there marked as a secret (a password manager).
    void user_copies_secret_text(std::string text) {
        std::lock_guard lock(mutex_);
        text_ = std::move(text);
        image_.reset();
        secret_ = true;
    }
    void user_copies_image(platform::RgbaImage image, std::optional<std::string> with_text = std::nullopt) {
        std::lock_guard lock(mutex_);
        image_ = std::move(image);
        // Lets a test model an image copied together with a text form; leaving it out clears the
        // text.
        text_ = std::move(with_text);
        secret_ = false;
    }
    // The next `count` text reads fail as if another program held the clipboard.
    void fail_text_reads(int count) {
        std::lock_guard lock(mutex_);
        unreadable_text_reads_ = count;
    }
    // Runs `action` inside the next text read, after the text was taken, as
    // another thread would while the read waits for the clipboard's owner.
    void during_next_read(std::function<void()> action) {
        std::lock_guard lock(mutex_);
        during_next_read_ = std::move(action);
    }
    void fail_writes(std::optional<std::string> error) {
        std::lock_guard lock(mutex_);
        write_error_ = std::move(error);
    }

    std::optional<std::string> text() const {
        std::lock_guard lock(mutex_);
        return text_;
    }
    // Logs the query too, so a test can check that the secret mark was consulted.
    bool marked_secret() override {
        std::lock_guard lock(mutex_);
        calls_.emplace_back("marked_secret");
        return secret_;
    }
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    void clear_calls() {
        std::lock_guard lock(mutex_);
        calls_.clear();
    }

private:
    // Shared by both text writes; `secret` decides what marked_secret reports afterwards.
    Status write(std::string call, std::string text, bool secret) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
        if (write_error_) return CoreError::other(*write_error_);
        text_ = std::move(text);
        image_.reset();
        secret_ = secret;
        return ok_status();
    }

    // Mutable so that the const accessors text() and calls() can lock it.
    mutable std::mutex mutex_;
    std::optional<std::string> text_;
    std::optional<platform::RgbaImage> image_;
    bool secret_ = false;
    int unreadable_text_reads_ = 0;
    std::optional<std::string> write_error_;
    std::vector<std::string> calls_;
    std::function<void()> during_next_read_;
};

}  // namespace quib::fake
