#include "core/desktop/secret_copy.hpp"

#include <algorithm>

#include "core/state/settings.hpp"

namespace quib::desktop {

std::chrono::seconds clear_delay(std::uint64_t clipboard_clear_secs) {
    constexpr std::uint64_t kShortest = 1;
    constexpr std::uint64_t kLongest = 3600;
    return std::chrono::seconds(std::clamp(clipboard_clear_secs, kShortest, kLongest));
}

Result<OrderedJson> SecretCopy::copy_secret(std::string_view value) {
    {
        // Before the write: the watcher, woken by the write itself, must
        // already find it.
        std::lock_guard lock(last_copied_mutex_);
        last_copied_.assign(value);
    }
    std::uint64_t generation = 0;
    {
        std::lock_guard write(write_mutex_);
        if (auto written = clipboard_.write_secret_text(value); !written) {
            return CoreError::other("clipboard: " + written.error().message);
        }
        generation = ++copy_generation_;
    }
    const auto delay = clear_delay(state::load_settings(entries_).clipboard_clear_secs);
    tasks_.run_async_after(delay, [this, value = SecretText(value), generation] {
        clear_if_still_current(value.view(), generation);
    });
    return OrderedJson(nullptr);
}

bool SecretCopy::is_last_copied(std::string_view text) const {
    std::lock_guard lock(last_copied_mutex_);
    return last_copied_.view() == text;
}

void SecretCopy::clear_if_still_current(std::string_view value, std::uint64_t generation) {
    // A newer copy owns the clear.
    if (copy_generation_.load() != generation) return;
    // The user copied other text since: leave it. No text at all (an image,
    // or a clipboard that cannot be read) is cleared like our own text.
    if (auto text = clipboard_.read_text()) {
        const bool replaced = *text != value;
        secure_zero(text->data(), text->size());  // it may be the secret itself
        if (replaced) return;
    }
    // The read is a round trip to the clipboard's owner: a copy made
    // meanwhile must not be wiped right after it succeeded.
    std::lock_guard write(write_mutex_);
    if (copy_generation_.load() != generation) return;
    clipboard_.empty();
    (void)clipboard_.write_text("");
}

}  // namespace quib::desktop
