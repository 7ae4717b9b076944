#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "core/common/json.hpp"
#include "core/common/result.hpp"
#include "core/common/secret_text.hpp"
#include "core/platform/clipboard.hpp"
#include "core/platform/tasks.hpp"
#include "core/state/entry_store.hpp"

namespace quib::desktop {

// The clear delay for a `clipboard_clear_secs` setting: 0 counts as 1 second,
// more than an hour as an hour.
std::chrono::seconds clear_delay(std::uint64_t clipboard_clear_secs);

// `copy_secret`: puts a text on the clipboard, marked as a secret, and clears
// it again after the stored delay unless something newer was copied. Also
// remembers the last text copied, so the clipboard watcher can tell the
// program's own writes from the user's.
class SecretCopy {
public:
    SecretCopy(platform::Clipboard& clipboard, state::EntryStore& entries, platform::Tasks& tasks)
        : clipboard_(clipboard), entries_(entries), tasks_(tasks) {}
    SecretCopy(const SecretCopy&) = delete;
    SecretCopy& operator=(const SecretCopy&) = delete;

    // Null, or "clipboard: " and the clipboard's error text (no clear is then
    // scheduled). Returns as soon as the text is on the clipboard.
    Result<OrderedJson> copy_secret(std::string_view value);

    // Whether `text` is exactly the value of the latest copy.
    bool is_last_copied(std::string_view text) const;

    std::uint64_t generation() const { return copy_generation_.load(); }

private:
    void clear_if_still_current(std::string_view value, std::uint64_t generation);

    platform::Clipboard& clipboard_;
    state::EntryStore& entries_;
    platform::Tasks& tasks_;
    // Held by every write of ours and by the clear's last check and emptying,
    // so a copy cannot land between the two.
    std::mutex write_mutex_;
    mutable std::mutex last_copied_mutex_;
    SecretText last_copied_;
    std::atomic<std::uint64_t> copy_generation_{0};
};

}  // namespace quib::desktop
