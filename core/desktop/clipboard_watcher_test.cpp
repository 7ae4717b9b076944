/*
 * Tests for ClipboardWatcher and image_fingerprint, driving the watcher with fake clipboard,
 * listener, PNG codec and secret-copy services. Each Fixture starts a watcher and waits for its
 * listening loop before feeding changes by calling handle_change on the test's own thread, so
 * reports can be checked in order. The tests cover which texts and images are reported or skipped,
 * and how start and stop behave, including from many threads at once. The injected sleep records
 * its delays instead of waiting, so retry timing can be checked without slowing the tests.
 */
#include "core/desktop/clipboard_watcher.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "core/common/base64.hpp"
#include "core/platform/fake/fake_clipboard.hpp"
#include "core/platform/fake/fake_clipboard_listener.hpp"
#include "core/platform/fake/fake_event_sink.hpp"
#include "core/platform/fake/fake_png_codec.hpp"
#include "core/platform/fake/fake_secret_store.hpp"
#include "core/platform/fake/fake_tasks.hpp"

namespace quib::desktop {
namespace {

using namespace std::chrono_literals;

// A width×height image whose every RGBA byte is `value`; the size is widened to std::size_t before
// multiplying so large test images do not overflow 32 bits.
platform::RgbaImage solid(std::uint32_t width, std::uint32_t height, std::uint8_t value) {
    return {width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4, value)};
}

// The exact event line expected for a captured text; the text is spliced in unescaped, so callers
// pass only text that needs no JSON escaping.
std::string text_event(const std::string& text) { return R"(quib://clip-capture {"kind":"text","text":")" + text + R"("})"; }

// Builds the expected image event from "png:WxH:" followed by the raw pixels, base64-encoded; it
// matches only while the fake codec encodes images in that form.
std::string image_event(const platform::RgbaImage& image) {
    const std::string head = "png:" + std::to_string(image.width) + "x" + std::to_string(image.height) + ":";
    std::vector<std::uint8_t> png(head.begin(), head.end());
    png.insert(png.end(), image.pixels.begin(), image.pixels.end());
    return R"(quib://clip-capture {"imageB64":")" + base64_encode(png) + R"(","kind":"image"})";
}

struct Fixture {
    fake::FakeClipboard clipboard;
    fake::FakeClipboardListener listener;
    fake::FakePngCodec png;
    fake::FakeSecretStore secrets;
    state::EntryStore entries{secrets};
    fake::FakeTasks tasks;
    SecretCopy copies{clipboard, entries, tasks};
    std::vector<std::chrono::milliseconds> sleeps;
    // Member order matters: the watcher must come after every service it holds by reference, and
    // the recording sleep writes into `sleeps`, which is declared just before it.
    ClipboardWatcher watcher{clipboard, listener, png, copies, [this](std::chrono::milliseconds d) { sleeps.push_back(d); }};
    fake::FakeEventSink events;

    Fixture() {
        watcher.start(events);
        // start returns at once, so the test waits until one listening loop is up before any
        // change is fed in.
        EXPECT_TRUE(listener.wait_listening(1));
    }
    // The body runs before the members are destroyed, so the watcher stops while `events`,
    // declared after it and destroyed first, is still alive.
    ~Fixture() { watcher.stop(); }

    void text(std::string text) {
        clipboard.user_copies_text(std::move(text));
        watcher.handle_change(clipboard);
    }
    void image(const platform::RgbaImage& image) {
        clipboard.user_copies_image(image);
        watcher.handle_change(clipboard);
    }
};

TEST(ClipboardWatcher, ReportsEachNewTextOnce) {
    Fixture f;
    for (auto t : {"A", "B", "A", "A"}) f.text(t);
    // The second "A" is news because "B" came between; only the back-to-back repeat is dropped.
    EXPECT_EQ(f.events.events(), (std::vector<std::string>{text_event("A"), text_event("B"), text_event("A")}));
}

TEST(ClipboardWatcher, SkipsTheProgramsOwnWritesAndTheClearsEmptyText) {
    Fixture f;
    // Neither the program's own write nor the later clear may produce an event.
    ASSERT_TRUE(f.copies.copy_secret("hunter2"));
    f.watcher.handle_change(f.clipboard);
    f.tasks.run_all();  // the clear: empty, then an empty text
    f.watcher.handle_change(f.clipboard);
    EXPECT_TRUE(f.events.events().empty());
}

TEST(ClipboardWatcher, NeverReportsWhatAnotherProgramMarksAsSecret) {
    Fixture f;
    // Both the first and the last change are marked as secret by their writer, so only "plain"
    // gets through.
    f.clipboard.user_copies_secret_text("from-another-password-manager");
    f.watcher.handle_change(f.clipboard);
    f.text("plain");
    f.clipboard.user_copies_secret_text("hunter2");
    f.watcher.handle_change(f.clipboard);
    EXPECT_EQ(f.events.events(), (std::vector<std::string>{text_event("plain")}));
}

TEST(ClipboardWatcher, TheTextPresentAtStartIsNotNews) {
    Fixture f;
    f.watcher.stop();
    // Waits until the old loop has really ended before the clipboard changes, so "before" is on it
    // when the new watcher starts.
    ASSERT_TRUE(f.listener.wait_listening(0));
    f.clipboard.user_copies_text("before");
    f.watcher.start(f.events);
    ASSERT_TRUE(f.listener.wait_listening(1));
    // This change still shows "before", which the new watcher read as it started, so it is not
    // reported.
    f.watcher.handle_change(f.clipboard);
    f.text("after");
    EXPECT_EQ(f.events.events(), (std::vector<std::string>{text_event("after")}));
}

// A slow clipboard owner may take seconds to answer: the caller's (main)
// thread must not wait for it.
TEST(ClipboardWatcher, ReadsThePresentTextOnItsOwnThread) {
    Fixture f;
    f.watcher.stop();
    ASSERT_TRUE(f.listener.wait_listening(0));
    f.clipboard.user_copies_text("before");
    std::promise<std::thread::id> reader;
    // The fake runs this hook inside the next clipboard read, which records the reading thread;
    // the promise lets the test wait up to five seconds for it.
    f.clipboard.during_next_read([&reader] { reader.set_value(std::this_thread::get_id()); });
    f.watcher.start(f.events);
    auto read_on = reader.get_future();
    ASSERT_EQ(read_on.wait_for(5s), std::future_status::ready);
    EXPECT_NE(read_on.get(), std::this_thread::get_id());
    ASSERT_TRUE(f.listener.wait_listening(1));
    f.watcher.handle_change(f.clipboard);
    // The read that the hook saw was the start-up read, so "before" counts as seen.
    EXPECT_TRUE(f.events.events().empty());
}

TEST(ClipboardWatcher, TextIsReadUpToItsFirstNulAndAsValidUtf8) {
    Fixture f;
    // The bytes after the embedded NUL are dropped: "one\0two" reports "one".
    f.text(std::string("one\0two", 7));
    f.text("caf\xe9");
    // The lone byte 0xE9 is not valid UTF-8 and comes out as U+FFFD, encoded EF BF BD.
    EXPECT_EQ(f.events.events(), (std::vector<std::string>{text_event("one"), text_event("caf\xef\xbf\xbd")}));
}

TEST(ClipboardWatcher, TriesTheTextSixTimesBeforeTheImage) {
    Fixture f;
    const auto picture = solid(2, 2, 7);
    f.image(picture);
    // Six text reads with a 35 ms pause between them make five recorded sleeps before the image is
    // taken.
    EXPECT_EQ(f.sleeps, std::vector<std::chrono::milliseconds>(5, 35ms));
    EXPECT_EQ(f.events.events(), (std::vector<std::string>{image_event(picture)}));
}

TEST(ClipboardWatcher, ReportsAnImageAgainOnlyAfterATextCameBetween) {
    Fixture f;
    const auto picture = solid(3, 2, 9);
    f.image(picture);
    // Same size and pixels, so same fingerprint: the repeat is dropped.
    f.image(picture);
    f.text("words");
    f.image(picture);
    f.text("words");  // after an image, the same text is news again
    EXPECT_EQ(f.events.events(), (std::vector<std::string>{image_event(picture), text_event("words"),
                                                           image_event(picture), text_event("words")}));
}

TEST(ClipboardWatcher, AnImageThisProgramPlacedIsNotReported) {
    Fixture f;
    const auto placed = solid(4, 4, 5);
    f.watcher.note_placed_image(placed);
    // Skipped: its fingerprint matches the one noted as placed.
    f.image(placed);
    f.text("between");
    // Only the text came between, so the placed fingerprint still holds.
    f.image(placed);  // still this program's own
    const auto copied = solid(4, 4, 6);
    // A different image is dealt with, which ends the placed mark; the later `placed` then counts
    // as the user's.
    f.image(copied);
    f.text("between again");
    f.image(placed);  // copied by the user after another image
    EXPECT_EQ(f.events.events(), (std::vector<std::string>{text_event("between"), image_event(copied),
                                                           text_event("between again"), image_event(placed)}));
}

TEST(ClipboardWatcher, ATextBesideAnImageIsReportedAsText) {
    Fixture f;
    // When a text sits beside an image, only the text is reported.
    f.clipboard.user_copies_image(solid(2, 2, 1), "caption");
    f.watcher.handle_change(f.clipboard);
    EXPECT_EQ(f.events.events(), (std::vector<std::string>{text_event("caption")}));
}

TEST(ClipboardWatcher, SkipsImagesItMayNotReport) {
    platform::RgbaImage mismatched = solid(2, 2, 1);
    // 15 pixel bytes for a 2×2 image, one short of the 16 its size needs.
    mismatched.pixels.pop_back();
    for (const auto& picture : {solid(2048, 1537, 1),  // 12,591,104 bytes: above 12 MiB
                                platform::RgbaImage{0, 5, {}}, mismatched}) {
        Fixture f;
        f.image(picture);
        EXPECT_TRUE(f.events.events().empty()) << picture.width << "x" << picture.height;
        // No encode was attempted, so these images are rejected before reaching the codec.
        EXPECT_EQ(f.png.encodes, 0);
    }
    Fixture f;
    // 2048 × 1536 × 4 = 12,582,912 bytes, equal to kLargestReportedImage, so the limit is
    // inclusive.
    f.image(solid(2048, 1536, 1));  // exactly 12 MiB
    EXPECT_EQ(f.events.events().size(), 1u);
}

TEST(ClipboardWatcher, AnImageThatCannotBeEncodedIsSkipped) {
    Fixture f;
    f.png.fail_encoding = true;
    f.image(solid(1, 1, 1));
    EXPECT_TRUE(f.events.events().empty());
}

TEST(ImageFingerprint, MixesTheSizeAndAbout512SampledBytes) {
    const platform::RgbaImage tiny{1, 1, {1, 2, 3, 4}};
    // For a 1×1 image of 4 bytes, the seed is 1 shifted by 40 and by 16 for the two dimensions,
    // XOR 4; each sampled byte is then folded in as h*31 + byte.
    std::uint64_t expected = (std::uint64_t{1} << 40) ^ (std::uint64_t{1} << 16) ^ 4;
    for (int byte : {1, 2, 3, 4}) expected = expected * 31 + byte;
    EXPECT_EQ(image_fingerprint(tiny), expected);
    // Swapped width and height give different fingerprints, so the two dimensions are not mixed
    // symmetrically.
    EXPECT_NE(image_fingerprint(solid(2, 1, 0)), image_fingerprint(solid(1, 2, 0)));

    // 4096 bytes are sampled every 8th byte: a change between samples goes unseen.
    auto picture = solid(32, 32, 0);
    auto unseen = picture;
    unseen.pixels[1] = 1;
    auto seen = picture;
    // 32 × 32 × 4 = 4096 bytes sampled every 8th byte gives 512 samples; index 8 is one of them,
    // index 1 is not.
    seen.pixels[8] = 1;
    EXPECT_EQ(image_fingerprint(unseen), image_fingerprint(picture));
    EXPECT_NE(image_fingerprint(seen), image_fingerprint(picture));
}

TEST(ClipboardWatcher, StartsOneWatcherAndStopReachesIt) {
    Fixture f;
    ASSERT_TRUE(f.listener.wait_listening(1));
    f.watcher.start(f.events);  // already running
    // A second start while one runs must not open a second listening loop.
    EXPECT_FALSE(f.listener.wait_listening(2));
    f.watcher.stop();
    ASSERT_TRUE(f.listener.wait_listening(0));
    EXPECT_FALSE(f.watcher.running());
    f.watcher.stop();  // nothing to stop
    // The second stop had nothing to reach, so the listener saw only one stop.
    EXPECT_EQ(f.listener.stops().size(), 1u);
}

TEST(ClipboardWatcher, AStopFollowedAtOnceByAStartLeavesExactlyOneWatcher) {
    Fixture f;
    // Each start happens while the previous loop may still be shutting down; the generation keeps
    // the old loop from claiming the new start's state.
    for (int round = 0; round < 20; ++round) {
        f.watcher.stop();
        f.watcher.start(f.events);
    }
    ASSERT_TRUE(f.listener.wait_listening(1));
    EXPECT_TRUE(f.watcher.running());
    f.watcher.stop();
    EXPECT_TRUE(f.listener.wait_listening(0));
}

// Waits, a second at a time and up to a minute on a loaded machine, until
// exactly `count` loops are listening.
bool settles_at(fake::FakeClipboardListener& listener, std::size_t count) {
    // Gives the listener up to sixty tries, each bounded by wait_listening's own timeout.
    for (int second = 0; second < 60; ++second) {
        if (listener.wait_listening(count)) return true;
    }
    return false;
}

// Starts and stops from several threads at once while changes arrive and
// the program copies secrets: afterwards exactly one watcher answers a
// start and a stop reaches it, and no secret of the program's was reported.
TEST(ClipboardWatcher, StartStopStormsFromManyThreadsLeaveItControllable) {
    Fixture f;
    std::atomic<bool> done{false};
    std::vector<std::thread> controllers;
    for (int t = 0; t < 4; ++t) {
        // Four controllers each start and stop 40 times, yielding every third round to vary the
        // interleaving with the other threads.
        controllers.emplace_back([&f] {
            for (int round = 0; round < 40; ++round) {
                f.watcher.start(f.events);
                if (round % 3 == 0) std::this_thread::yield();
                f.watcher.stop();
            }
        });
    }
    std::thread changes([&f, &done] {
        for (int n = 0; !done.load(); ++n) {
            f.clipboard.user_copies_text("user-" + std::to_string(n));
            f.watcher.handle_change(f.clipboard);
        }
    });
    std::thread copier([&f, &done] {
        // Secrets copied by the program land between user copies, so a watcher with a stale
        // generation could be tempted to report them.
        for (int n = 0; !done.load(); ++n) ASSERT_TRUE(f.copies.copy_secret("secret-" + std::to_string(n)));
    });
    for (auto& controller : controllers) controller.join();
    done.store(true);
    changes.join();
    copier.join();

    f.watcher.stop();
    const bool all_stopped = settles_at(f.listener, 0);
    // Watchers left listening would keep the teardown waiting for them.
    for (const auto window : f.listener.listening()) f.listener.post_stop(window);
    ASSERT_TRUE(all_stopped) << "watchers were left listening after the storm";
    EXPECT_FALSE(f.watcher.running());
    f.watcher.start(f.events);
    ASSERT_TRUE(settles_at(f.listener, 1));
    EXPECT_TRUE(f.watcher.running());
    f.watcher.stop();
    ASSERT_TRUE(settles_at(f.listener, 0));
    // No event may carry a "secret-" text written through copy_secret.
    for (const auto& event : f.events.events()) EXPECT_EQ(event.find("secret-"), std::string::npos) << event;
}

TEST(ClipboardWatcher, AWatcherThatCannotListenEnds) {
    Fixture f;
    f.watcher.stop();
    ASSERT_TRUE(f.listener.wait_listening(0));
    // The listener now refuses, so the watcher thread ends by itself and running() goes false.
    f.listener.refuse = true;
    f.watcher.start(f.events);
    // Polls up to 100 × 5 ms, about half a second, for the failed watcher to clear running().
    for (int i = 0; i < 100 && f.watcher.running(); ++i) std::this_thread::sleep_for(5ms);
    EXPECT_FALSE(f.watcher.running());
}

TEST(ClipboardWatcher, ReportsNothingBeforeTheFirstStart) {
    fake::FakeClipboard clipboard;
    fake::FakeClipboardListener listener;
    fake::FakePngCodec png;
    fake::FakeSecretStore secrets;
    state::EntryStore entries{secrets};
    fake::FakeTasks tasks;
    SecretCopy copies{clipboard, entries, tasks};
    // No event sink has been given yet; this watcher uses the default sleep, which this test never
    // reaches.
    ClipboardWatcher watcher{clipboard, listener, png, copies};
    clipboard.user_copies_text("x");
    watcher.handle_change(clipboard);
    // Without a start, handle_change does not even read the clipboard.
    EXPECT_EQ(clipboard.calls(), std::vector<std::string>{});
}

}  // namespace
}  // namespace quib::desktop
