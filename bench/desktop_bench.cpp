// quib-desktop-bench: figures of the desktop integration on a real X server,
// measured at the core's event seam (the moment the core emits an event):
//   - hotkey key-down (injected through XTEST) to "quib://hotkey"
//   - context capture of a plain window (title, process, address reader)
//   - context capture of a GTK window with an address field (AT-SPI)
//   - context capture of Chromium's window, the address read through AT-SPI:
//     the first capture right after the browser's window shows, and warm ones
//   - clipboard change by another X client to "quib://clip-capture" (text, image)
// Medians and 90th percentiles over repeated runs. Run it inside
// tests/lib/scratch_session.sh tests/lib/display_session.sh (see
// bench/desktop_bench.sh); the second argument is the fields window program,
// the third the Chromium program and the fourth the address of a page titled
// "Welcome" on loopback, under the host name bank.test.

#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/desktop/clipboard_watcher.hpp"
#include "core/desktop/foreground_context.hpp"
#include "core/desktop/hotkey_press.hpp"
#include "core/desktop/secret_copy.hpp"
#include "core/platform/linux/atspi_status_switch.hpp"
#include "core/platform/linux/libpng_codec.hpp"
#include "core/platform/linux/x11_clipboard.hpp"
#include "core/platform/linux/x11_clipboard_listener.hpp"
#include "core/platform/linux/x11_connection.hpp"
#include "core/platform/linux/x11_foreground.hpp"
#include "core/platform/linux/x11_hotkey.hpp"

namespace {

using namespace quib;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Remembers when each event was emitted.
class TimedEvents final : public platform::EventSink {
public:
    // The time is taken under the lock and then every waiter is woken, so a wait sees each new
    // time as soon as it is stored.
    void emit(std::string_view event, const Json&) override {
        std::lock_guard lock(mutex_);
        times_[std::string(event)].push_back(Clock::now());
        changed_.notify_all();
    }
    // Waits for the n-th event of that name (1-based); its time.
    std::optional<Clock::time_point> wait(const std::string& event, std::size_t n, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        // On timeout the predicate is still false and nothing is returned. operator[] creates an
        // empty list for a name never emitted. Since times only accumulate, the n-th time stays
        // fixed once it exists.
        if (!changed_.wait_for(lock, limit, [&] { return times_[event].size() >= n; })) return std::nullopt;
        return times_[event][n - 1];
    }
    // Unknown names count as 0; callers take this count before a change and then wait for count +
    // 1.
    std::size_t count(const std::string& event) {
        std::lock_guard lock(mutex_);
        return times_[event].size();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, std::vector<Clock::time_point>> times_;
};

// Holds no secrets: every read finds nothing, and writes and removals succeed without keeping
// anything.
struct NoSecrets final : platform::SecretStore {
    Result<std::optional<std::string>> read(std::string_view) override { return std::optional<std::string>(); }
    Status write(std::string_view, std::string_view) override { return ok_status(); }
    Status remove(std::string_view) override { return ok_status(); }
};

// Drops every job without running it, so work deferred through these tasks never happens during
// the benchmark.
struct NoTasks final : platform::Tasks {
    void run_async(std::function<void()>) override {}
    void run_async_after(std::chrono::milliseconds, std::function<void()>) override {}
    void post_main(std::function<void()>) override {}
};

// Converts a duration to fractional milliseconds, for example 1500 µs to 1.5.
double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void report(const char* what, std::vector<double> samples) {
    if (samples.empty()) {
        std::printf("%-58s no samples\n", what);
        std::fflush(stdout);
        return;
    }
    std::sort(samples.begin(), samples.end());
    // The upper middle element for an even count: with 40 samples this is index 20, the 21st
    // smallest.
    const double median = samples[samples.size() / 2];
    // Index n*9/10 of the sorted samples, kept within the last index: 40 samples give index 36 and
    // 5 samples give index 4.
    const double p90 = samples[std::min(samples.size() - 1, samples.size() * 9 / 10)];
    std::printf("%-58s median %8.2f ms   p90 %8.2f ms   (n=%zu)\n", what, median, p90, samples.size());
    std::fflush(stdout);
}

// Finds the first keycode, in keycode order, that carries the keysym in any column of the server's
// current keyboard map; gives 0 when no key carries it.
xcb_keycode_t keycode(xcb_connection_t* c, xcb_keysym_t symbol) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    auto* mapping = xcb_get_keyboard_mapping_reply(
        c, xcb_get_keyboard_mapping(c, setup->min_keycode, static_cast<std::uint8_t>(count)), nullptr);
    // 0 can mean "not found" because real keycodes start at the setup's min_keycode, which the X
    // protocol keeps at 8 or more.
    xcb_keycode_t found = 0;
    const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(mapping);
    for (int key = 0; key < count && found == 0; ++key) {
        for (int col = 0; col < mapping->keysyms_per_keycode; ++col) {
            // The reply is one flat array with keysyms_per_keycode entries for each keycode,
            // starting at min_keycode.
            if (symbols[key * mapping->keysyms_per_keycode + col] == symbol) {
                found = static_cast<xcb_keycode_t>(setup->min_keycode + key);
                break;
            }
        }
    }
    // The reply is allocated by xcb and is the caller's to free.
    std::free(mapping);
    return found;
}

// Injects one press or release through XTEST as if it came from the keyboard; nothing is sent
// until the caller flushes.
void fake_key(xcb_connection_t* c, std::uint8_t type, xcb_keycode_t key) {
    xcb_test_fake_input(c, type, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
}

// A plain top-level window (no text fields), mapped and given the focus.
xcb_window_t plain_window(linux_platform::X11Connection& x) {
    // The window gets a 300×200 size, a UTF-8 title and this process's pid, so a capture can find
    // its title and its process. Mapping requests the window; the window manager decides on the
    // focus, and main waits for it.
    auto* c = x.get();
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, x.root(), 0, 0, 300, 200, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      x.root_visual(), 0, nullptr);
    const std::string title = "Plain window";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, x.atom("_NET_WM_NAME"), x.atom("UTF8_STRING"), 8,
                        title.size(), title.data());
    const std::uint32_t pid = static_cast<std::uint32_t>(::getpid());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, x.atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    xcb_map_window(c, window);
    xcb_flush(c);
    return window;
}

// Captures that found an address, as "k of n".
std::string found_count(std::size_t found, std::size_t all) {
    return std::to_string(found) + " of " + std::to_string(all);
}

// Starts Chromium on the page and waits until its window is in front with
// the page's title; the window, 0 when it did not show.
platform::WindowId start_chromium(const char* program, const char* page, const std::string& profile, pid_t& child,
                                  linux_platform::X11Foreground& foreground) {
    child = ::fork();
    if (child == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        const std::string data_dir = "--user-data-dir=" + profile;
        ::execl(program, program, "--no-sandbox", data_dir.c_str(), "--no-first-run", "--no-default-browser-check",
                "--password-store=basic", "--disable-gpu", "--host-resolver-rules=MAP bank.test 127.0.0.1", page,
                nullptr);
        ::_exit(127);
    }
    // Polls every 10 ms, up to 2000 times (about 20 s), until the active window's title is the
    // page title; 0 means it never showed in that time.
    for (int i = 0; i < 2000; ++i) {
        const auto active = foreground.active_window();
        if (foreground.window_title(active) == "Welcome - Chromium") return active;
        std::this_thread::sleep_for(10ms);
    }
    return 0;
}

// Waiting reaps the browser before its profile folder is removed.
void stop_child(pid_t child) {
    ::kill(child, SIGTERM);
    ::waitpid(child, nullptr, 0);
}

void bench_chromium(const char* program, const char* page, int runs, linux_platform::X11Foreground& foreground) {
    linux_platform::AtspiStatusSwitch accessibility;
    // Anything other than a plain true counts as off; the switch is then turned on here and turned
    // back off at the end.
    const bool was_enabled = accessibility.is_enabled() == true;
    if (!was_enabled && !accessibility.set_enabled(true)) {
        std::printf("%-58s no accessibility bus\n", "context capture, Chromium");
        return;
    }
    // Every read adds a time sample, whether or not it found an address; the result only counts
    // how many did.
    const auto timed_read = [&](platform::WindowId window, std::vector<double>& samples) {
        const auto start = Clock::now();
        const auto host = desktop::read_address_host(foreground, window);
        samples.push_back(ms(Clock::now() - start));
        return host.has_value();
    };
    std::vector<double> first, warm;
    std::size_t first_found = 0, warm_found = 0;
    // At least 3 launches, or one per 8 runs when that is more: 40 runs give 5 launches and 5 runs
    // give 3.
    const int starts = std::max(3, runs / 8);
    for (int i = 0; i < starts; ++i) {
        // mkdtemp replaces the X's, giving each launch its own new profile, so every first read is
        // against a freshly started browser.
        char profile_template[] = "/tmp/quib-bench-chromium.XXXXXX";
        const std::string profile = ::mkdtemp(profile_template);
        pid_t child = 0;
        const auto window = start_chromium(program, page, profile, child, foreground);
        if (window != 0) {
            first_found += timed_read(window, first) ? 1 : 0;
            // Warm reads happen only on the first launch: runs reads of that same window.
            for (int j = 0; i == 0 && j < runs; ++j) warm_found += timed_read(window, warm) ? 1 : 0;
        }
        // The browser is stopped, and its profile removed, even when its window never showed.
        stop_child(child);
        std::filesystem::remove_all(profile);
    }
    report("address read, Chromium, first after its window shows", first);
    std::printf("%-58s %s\n", "  (address found)", found_count(first_found, first.size()).c_str());
    report("address read, Chromium, warm", warm);
    std::printf("%-58s %s\n", "  (address found)", found_count(warm_found, warm.size()).c_str());
    // Accessibility is switched back off only when this function switched it on.
    if (!was_enabled) (void)accessibility.set_enabled(false);
}

}  // namespace

int main(int argc, char** argv) {
    // At least 5 runs; 40 without an argument. A non-number reads as 0 and so gives 5.
    const int runs = argc > 1 ? std::max(5, std::atoi(argv[1])) : 40;
    const char* fields_program = argc > 2 ? argv[2] : nullptr;
    // Both Chromium arguments need a fourth argument, since the page is needed along with the
    // program.
    const char* chromium_program = argc > 4 ? argv[3] : nullptr;
    const char* chromium_page = argc > 4 ? argv[4] : nullptr;

    auto x = linux_platform::X11Connection::open();
    if (!x) {
        std::fprintf(stderr, "quib-desktop-bench: no X display\n");
        return 1;
    }
    auto* c = x->get();
    TimedEvents events;
    linux_platform::X11Foreground foreground;
    // The hotkey listener hands each key state to the press handler, which emits its events into
    // the timing sink.
    desktop::HotkeyPress press{foreground, events};
    linux_platform::X11Hotkey hotkey{[&press](platform::KeyState s) { press.on_hotkey_pressed(s); }};
    // Registration fails when another client already holds Ctrl+Alt+F.
    if (!hotkey.register_hotkey("Ctrl+Alt+F")) {
        std::fprintf(stderr, "quib-desktop-bench: Ctrl+Alt+F is taken\n");
        return 1;
    }
    const xcb_window_t window = plain_window(*x);
    // Waits up to 1 s (50 × 20 ms) for the plain window to become active, then goes on either way.
    for (int i = 0; i < 50 && foreground.active_window() != window; ++i) std::this_thread::sleep_for(20ms);

    // Hotkey key-down → "quib://hotkey", and on to "quib://context".
    {
        // Keycodes are looked up by keysym in the server's current map rather than fixed.
        const auto ctrl = keycode(c, 0xffe3), alt = keycode(c, 0xffe9), f = keycode(c, 'f');
        std::vector<double> to_hotkey, to_context;
        for (int i = 1; i <= runs; ++i) {
            fake_key(c, XCB_KEY_PRESS, ctrl);
            fake_key(c, XCB_KEY_PRESS, alt);
            xcb_flush(c);
            // The round trip makes the server handle both modifier presses before the clock
            // starts, so the time measures only the F press.
            std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
            const auto down = Clock::now();
            fake_key(c, XCB_KEY_PRESS, f);
            xcb_flush(c);
            // Waiting for the i-th occurrence works because each run adds one event of each name.
            // A timeout drops that run's sample.
            auto hotkey_at = events.wait("quib://hotkey", i, 2s);
            auto context_at = events.wait("quib://context", i, 3s);
            // Keys are released in reverse order so the next run starts with nothing held; the 30
            // ms pause then separates the presses.
            fake_key(c, XCB_KEY_RELEASE, f);
            fake_key(c, XCB_KEY_RELEASE, alt);
            fake_key(c, XCB_KEY_RELEASE, ctrl);
            xcb_flush(c);
            if (hotkey_at) to_hotkey.push_back(ms(*hotkey_at - down));
            if (context_at) to_context.push_back(ms(*context_at - down));
            std::this_thread::sleep_for(30ms);
        }
        report("hotkey key-down -> quib://hotkey", to_hotkey);
        report("hotkey key-down -> quib://context (plain window)", to_context);
    }

    // The capture alone.
    {
        // A separate sink keeps these captures out of the hotkey event counts.
        TimedEvents quiet;
        desktop::ContextCapture timed{foreground, quiet};
        std::vector<double> samples;
        for (int i = 0; i < runs; ++i) {
            const auto start = Clock::now();
            // capture_now returns when the capture is done, so the time around the call is its
            // whole cost.
            timed.capture_now(window);
            samples.push_back(ms(Clock::now() - start));
        }
        report("context capture, plain window", samples);

        if (fields_program != nullptr) {
            // The child shows a window titled "Bench page" with an address in its field; its
            // stdout is silenced.
            const pid_t child = ::fork();
            if (child == 0) {
                std::freopen("/dev/null", "w", stdout);
                ::execl(fields_program, fields_program, "Bench page", "https://www.example.com/a?b", nullptr);
                ::_exit(127);
            }
            platform::WindowId fields = 0;
            // Polls every 50 ms, up to 100 times (about 5 s), for that window to become active.
            for (int i = 0; i < 100 && fields == 0; ++i) {
                std::this_thread::sleep_for(50ms);
                const auto active = foreground.active_window();
                if (foreground.window_title(active) == "Bench page") fields = active;
            }
            // A pause after the window shows, before the first capture of it.
            std::this_thread::sleep_for(300ms);
            samples.clear();
            // If the window never showed, no capture runs and the report prints "no samples".
            for (int i = 0; fields != 0 && i < runs; ++i) {
                const auto start = Clock::now();
                timed.capture_now(fields);
                samples.push_back(ms(Clock::now() - start));
            }
            report("context capture, GTK window with address field (AT-SPI)", samples);
            ::kill(child, SIGTERM);
        }
        if (chromium_program != nullptr) bench_chromium(chromium_program, chromium_page, runs, foreground);
    }

    // A change of the clipboard by another client → "quib://clip-capture".
    {
        // The watcher and the secret copy work on their own clipboard client; another client, made
        // below, writes the changes.
        linux_platform::LibpngCodec png;
        linux_platform::X11Clipboard ours{png};
        linux_platform::X11ClipboardListener listener{png};
        NoSecrets secrets;
        state::EntryStore entries{secrets};
        NoTasks tasks;
        desktop::SecretCopy copies{ours, entries, tasks};
        desktop::ClipboardWatcher watcher{ours, listener, png, copies};
        // A second connection, so each write comes from another X client than the watcher's.
        linux_platform::X11Clipboard other{png};
        TimedEvents captured;
        // Events go into their own sink, with a 200 ms pause before the first write.
        watcher.start(captured);
        std::this_thread::sleep_for(200ms);
        std::vector<double> text_samples, image_samples;
        for (int i = 1; i <= runs; ++i) {
            // Each run waits for one more event than were counted before its write, which does not
            // depend on earlier runs' counts.
            const auto before = captured.count("quib://clip-capture");
            const auto start = Clock::now();
            (void)other.write_text("bench text " + std::to_string(i));
            // A change not reported within 2 s adds no sample.
            if (auto at = captured.wait("quib://clip-capture", before + 1, 2s)) text_samples.push_back(ms(*at - start));
            std::this_thread::sleep_for(10ms);
        }
        report("clipboard text change -> quib://clip-capture", text_samples);
        // A zeroed 256×256 RGBA image, 4 bytes per pixel: 262,144 bytes.
        platform::RgbaImage image{256, 256, std::vector<std::uint8_t>(256 * 256 * 4)};
        // At most 20 image runs, with 3 s allowed for each.
        for (int i = 1; i <= std::min(runs, 20); ++i) {
            image.pixels[0] = static_cast<std::uint8_t>(i);  // a new image each time
            const auto before = captured.count("quib://clip-capture");
            const auto start = Clock::now();
            (void)other.write_image(image);
            if (auto at = captured.wait("quib://clip-capture", before + 1, 3s)) image_samples.push_back(ms(*at - start));
        }
        report("clipboard image change (256x256) -> quib://clip-capture", image_samples);
        // The watcher stops here, before the clipboards and the sink it reports to are destroyed
        // at the end of the block.
        watcher.stop();
    }
    return 0;
}
