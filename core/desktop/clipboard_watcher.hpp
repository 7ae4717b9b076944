#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "core/desktop/clipboard_image_limits.hpp"
#include "core/desktop/owned_threads.hpp"
#include "core/desktop/secret_copy.hpp"
#include "core/platform/clipboard.hpp"
#include "core/platform/clipboard_listener.hpp"
#include "core/platform/event_sink.hpp"
#include "core/platform/png_codec.hpp"

namespace quib::desktop {

// Images with more RGBA pixel data than this are not reported.
inline constexpr std::size_t kLargestReportedImage = 12'582'912;  // 12 MiB

// Tells one clipboard image from the next by its size and about 512 bytes
// of its pixel data.
std::uint64_t image_fingerprint(const platform::RgbaImage& image);

// `clip_watch_start` and `clip_watch_stop`: while running, every new
// clipboard text or image that the user copied is reported as
// "quib://clip-capture". The program's own text writes (`copy_secret`),
// whatever another program marks as a secret, and repeats of what was dealt
// with last are skipped.
class ClipboardWatcher {
public:
    using Sleep = std::function<void(std::chrono::milliseconds)>;

    ClipboardWatcher(platform::Clipboard& clipboard, platform::ClipboardListener& listener, platform::PngCodec& png,
                     const SecretCopy& copies, Sleep sleep = default_sleep);
    // Stops the watcher and joins its thread.
    ~ClipboardWatcher();
    ClipboardWatcher(const ClipboardWatcher&) = delete;
    ClipboardWatcher& operator=(const ClipboardWatcher&) = delete;

    // Starts a watcher that reports to `target`, unless one runs, and returns
    // at once. The text on the clipboard as it starts listening counts as
    // seen; it is read on the watcher's thread, since a slow clipboard owner
    // may take seconds to answer. Never fails.
    void start(platform::EventSink& target);
    // Stops the running watcher, if any. Never fails.
    void stop();

    bool running() const;

    // An image this program is putting on the clipboard is its own, as its
    // own texts are: it is not reported, until another image has been dealt
    // with. (The page cannot tell it: it would come back encoded anew.)
    void note_placed_image(const platform::RgbaImage& image);

    // One change of the clipboard, on the watcher's thread.
    void handle_change(platform::ClipboardReader& reader);

    static void default_sleep(std::chrono::milliseconds delay);

private:
    void watch(std::uint64_t generation);
    void note_present_text();

    platform::Clipboard& clipboard_;
    platform::ClipboardListener& listener_;
    platform::PngCodec& png_;
    const SecretCopy& copies_;
    Sleep sleep_;

    // Which watcher runs: each start makes a new generation, and a watcher
    // thread touches the shared items only while they are still its own.
    mutable std::mutex control_mutex_;
    bool running_ = false;
    std::uint64_t generation_ = 0;
    platform::ListenerWindow window_ = 0;

    std::mutex target_mutex_;
    platform::EventSink* target_ = nullptr;

    // What the last change left behind; one change at a time.
    std::mutex seen_mutex_;
    std::optional<std::string> last_seen_text_;
    std::uint64_t last_fingerprint_ = 0;
    bool fingerprint_valid_ = false;

    // The image this program placed last; told before it is written, so apart
    // from the change under way.
    std::mutex placed_mutex_;
    std::optional<std::uint64_t> placed_fingerprint_;

    OwnedThreads threads_;  // last: joined before what the watchers use goes
};

}  // namespace quib::desktop
