/*
 * Watches the clipboard on its own thread and emits a clip capture for each new text or image,
 * skipping this program's own writes, repeats and items marked secret. start launches watch, which
 * runs the listener until stop posts a stop to its window. A generation count lets a listener from
 * an earlier start shut itself down. seen_mutex_ is held through each change, so the baseline that
 * note_present_text records never interleaves with a comparison.
 */
#include "core/desktop/clipboard_watcher.hpp"

#include <thread>

#include "core/common/base64.hpp"
#include "core/common/event_names.hpp"
#include "core/common/utf8.hpp"

namespace quib::desktop {
namespace {

// A text read that fails is retried up to six times, with at most five waits of 35 ms (175 ms in
// all).
constexpr int kTextReadAttempts = 6;
constexpr std::chrono::milliseconds kBetweenTextReads{35};
constexpr std::size_t kFingerprintSamples = 512;

// The text as it is reported and compared: up to its first NUL, valid UTF-8.
std::string clipboard_text(const std::string& raw) { return utf8_lossy(std::string_view(raw).substr(0, raw.find('\0'))); }

}  // namespace

std::uint64_t image_fingerprint(const platform::RgbaImage& image) {
    const std::size_t count = image.pixels.size();
    std::uint64_t fingerprint = (std::uint64_t{image.width} << 40) ^ (std::uint64_t{image.height} << 16) ^ count;
    // A 4000 × 3000 image has 48,000,000 bytes, so step is 93,750 and exactly 512 bytes are
    // sampled; below 512 bytes every byte is used.
    const std::size_t step = std::max<std::size_t>(1, count / kFingerprintSamples);
    for (std::size_t i = 0; i < count; i += step) fingerprint = fingerprint * 31 + image.pixels[i];
    return fingerprint;
}

ClipboardWatcher::ClipboardWatcher(platform::Clipboard& clipboard, platform::ClipboardListener& listener,
                                   platform::PngCodec& png, const SecretCopy& copies, Sleep sleep)
    : clipboard_(clipboard), listener_(listener), png_(png), copies_(copies), sleep_(std::move(sleep)) {}

ClipboardWatcher::~ClipboardWatcher() {
    stop();
    threads_.join_all();
}

void ClipboardWatcher::default_sleep(std::chrono::milliseconds delay) { std::this_thread::sleep_for(delay); }

bool ClipboardWatcher::running() const {
    std::lock_guard lock(control_mutex_);
    return running_;
}

void ClipboardWatcher::start(platform::EventSink& target) {
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(control_mutex_);
        // A second start while running changes nothing. A new start bumps generation_ so that a
        // listener from an earlier start sees itself as stale, and it clears window_ until the new
        // listener reports in.
        if (running_) return;
        running_ = true;
        generation = ++generation_;
        window_ = 0;
    }
    {
        std::lock_guard lock(target_mutex_);
        target_ = &target;
    }
    if (!threads_.start([this, generation] { watch(generation); })) {
        std::lock_guard lock(control_mutex_);
        if (generation_ == generation) running_ = false;
    }
}

void ClipboardWatcher::note_present_text() {
    std::lock_guard lock(seen_mutex_);
    // Reads through clipboard_ directly; an empty or unreadable clipboard leaves no baseline, so
    // the next text counts as news.
    auto text = clipboard_.read_text();
    if (text) *text = clipboard_text(*text);
    last_seen_text_ = text && !text->empty() ? text : std::nullopt;
}

void ClipboardWatcher::note_placed_image(const platform::RgbaImage& image) {
    std::lock_guard lock(placed_mutex_);
    placed_fingerprint_ = image_fingerprint(image);
}

void ClipboardWatcher::stop() {
    std::lock_guard lock(control_mutex_);
    running_ = false;
    if (window_ != 0) listener_.post_stop(window_);
    window_ = 0;
}

void ClipboardWatcher::watch(std::uint64_t generation) {
    listener_.run(
        [this, generation](platform::ListenerWindow window) {
            {
                std::lock_guard lock(control_mutex_);
                if (generation_ != generation || !running_) {
                    // Stopped (and perhaps started anew) before this one was
                    // listening: nobody else can reach its window.
                    listener_.post_stop(window);
                    return;
                }
                window_ = window;
            }
            // What is on the clipboard as sync starts is not news. Read once
            // changes are heard, so none falls between the read and them.
            note_present_text();
        },
        [this](platform::ClipboardReader& reader) { handle_change(reader); });
    std::lock_guard lock(control_mutex_);
    if (generation_ == generation) {
        running_ = false;
        window_ = 0;
    }
}

void ClipboardWatcher::handle_change(platform::ClipboardReader& reader) {
    platform::EventSink* target = nullptr;
    {
        std::lock_guard lock(target_mutex_);
        target = target_;
    }
    if (target == nullptr) return;
    std::lock_guard seen(seen_mutex_);

    std::optional<std::string> text;
    for (int attempt = 1;; ++attempt) {
        text = reader.read_text();
        if (text || attempt == kTextReadAttempts) break;
        sleep_(kBetweenTextReads);
    }
    if (text) *text = clipboard_text(*text);
    if (text && !text->empty()) {
        const bool own_write = copies_.is_last_copied(*text);
        // An empty optional never equals a string, so the first text seen is never a repeat.
        const bool repeat = last_seen_text_ == *text;
        // A password copied from another password manager never leaves this PC.
        if (!own_write && !repeat && !reader.marked_secret()) {
            target->emit(event::kClipCapture, Json{{"kind", "text"}, {"text", *text}});
        }
        // Even an unreported text becomes the baseline, and the fingerprint is dropped so that a
        // later image counts as new again.
        last_seen_text_ = std::move(text);
        fingerprint_valid_ = false;
        return;
    }

    // Beyond these bounds an image counts as unreadable: nothing to tell apart.
    auto image = reader.read_image(kClipboardImageLimits);
    if (!image) return;
    const std::uint64_t fingerprint = image_fingerprint(*image);
    const std::size_t bytes = image->pixels.size();
    bool own_image = false;
    {
        std::lock_guard lock(placed_mutex_);
        own_image = placed_fingerprint_ == fingerprint;
        // A different image ends the suppression, so the placed image, if copied again later, is
        // reported.
        if (!own_image) placed_fingerprint_.reset();
    }
    // The image must also be within kLargestReportedImage, differ from the last one seen, and hold
    // exactly width × height × 4 bytes, e.g. 48,000,000 for 4000 × 3000.
    const bool report = !own_image && bytes <= kLargestReportedImage &&
                        (!fingerprint_valid_ || fingerprint != last_fingerprint_) &&
                        image->width != 0 && image->height != 0 &&
                        bytes == std::size_t{image->width} * image->height * 4;
    if (report && !reader.marked_secret()) {
        if (auto png = png_.encode(*image)) {
            target->emit(event::kClipCapture, Json{{"kind", "image"}, {"imageB64", base64_encode(*png)}});
        }
    }
    // Kept even when nothing was emitted, so a refused or secret image is not reported on the next
    // notice, and copying the earlier text again is news.
    last_fingerprint_ = fingerprint;
    fingerprint_valid_ = true;
    last_seen_text_.reset();
}

}  // namespace quib::desktop
