/*
 * Tests for the foreground-context helpers and ContextCapture. A table of address-field texts
 * checks address_host, and separate tests cover process names, browser detection, the
 * sixteen-field limit of read_address_host and the JSON shape. The capture tests use a fake
 * foreground whose field reads can be held and released, to check how long a capture waits for a
 * browser's reader or another program's, that late answers are dropped, and that destruction waits
 * for readers still running.
 */
#include "core/desktop/foreground_context.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <thread>

#include "core/platform/fake/fake_event_sink.hpp"
#include "core/platform/fake/fake_foreground.hpp"

namespace quib::desktop {
namespace {

using namespace std::chrono_literals;

struct HostCase {
    std::string field;
    std::optional<std::string> host;
    // Prints only the field text, which gtest shows for a failing parameter.
    friend std::ostream& operator<<(std::ostream& os, const HostCase& c) { return os << '"' << c.field << '"'; }
};

class AddressHost : public ::testing::TestWithParam<HostCase> {};

TEST_P(AddressHost, CleansOneFieldToABareHost) { EXPECT_EQ(address_host(GetParam().field), GetParam().host); }

INSTANTIATE_TEST_SUITE_P(
    Fields, AddressHost,
    ::testing::Values(HostCase{"https://www.example.com/login?next=/#top", "example.com"},
                      HostCase{"http://shop.example.co.uk/cart", "shop.example.co.uk"},
                      HostCase{"  www.www.Example.COM  ", "Example.COM"},
                      HostCase{"example.com?q=1", "example.com"}, HostCase{"example.com#x", "example.com"},
                      HostCase{"192.168.1.10:8080/admin", "192.168.1.10:8080"},
                      HostCase{"report.pdf", "report.pdf"},  // a file name counts; the page decides
                      HostCase{"", std::nullopt}, HostCase{"   ", std::nullopt},
                      HostCase{"how to bake.bread", std::nullopt},   // a search phrase
                      HostCase{"localhost:3000", std::nullopt},      // no dot
                      HostCase{"https://localhost/x.y", std::nullopt},
                      HostCase{"HTTPS://example.com", std::nullopt},  // the scheme is removed in lower case only
                      HostCase{"ftp://example.com", std::nullopt}, HostCase{"exa_mple.com", std::nullopt},
                      HostCase{"www.", std::nullopt}, HostCase{std::string(250, 'a') + ".com", std::nullopt},
                      HostCase{std::string(249, 'a') + ".com", std::string(249, 'a') + ".com"}));

TEST(ProcessName, IsTheLastPathComponentInLowerCase) {
    EXPECT_EQ(process_name_from_path("/usr/lib/firefox-esr/firefox-esr"), "firefox-esr");
    // The ".EXE" suffix is lower-cased with the rest and kept in the name.
    EXPECT_EQ(process_name_from_path("C:\\Program Files\\Google\\Chrome\\Application\\Chrome.EXE"), "chrome.exe");
    EXPECT_EQ(process_name_from_path("/opt/Mixed/Mixed/My App"), "my app");
    EXPECT_EQ(process_name_from_path(""), "");
}

TEST(BrowserProcess, KnowsTheBrowsersByTheirExecutableNames) {
    for (auto name : {"firefox", "firefox-esr", "firefox-bin", "chrome", "chrome.exe", "chromium", "msedge.exe",
                      "vivaldi-bin", "brave", "brave-browser", "opera_gx.exe", "librewolf-bin", "waterfox-bin",
                      "thorium", "iridium", "wavebox", "shift"}) {
        EXPECT_TRUE(is_browser_process(name)) << name;
    }
    // "exe" is too short to end in ".exe" and is not in either list; "firefoxy" is not an exact
    // name and has no listed part.
    for (auto name : {"", "gnome-terminal-server", "code", "firefoxy", "exe", "quib-desktop"}) {
        EXPECT_FALSE(is_browser_process(name)) << name;
    }
}

TEST(ReadAddressHost, TakesTheFirstQualifyingOfTheFirstSixteenFields) {
    fake::FakeForeground foreground;
    foreground.windows[7].fields = {std::nullopt, "search words", "", "https://www.first.org/a", "second.org"};
    EXPECT_EQ(read_address_host(foreground, 7), "first.org");
    // Fields 1 to 3 give no host (no text, a phrase, empty), and the fourth does, so exactly four
    // are visited.
    EXPECT_EQ(foreground.fields_visited(), 4u);  // stops at the first host

    fake::FakeForeground crowded;
    crowded.windows[7].fields.assign(16, std::optional<std::string>("no host"));
    crowded.windows[7].fields.push_back("late.org");
    // The seventeenth field is never looked at, even though it holds a host.
    EXPECT_EQ(read_address_host(crowded, 7), std::nullopt);
    EXPECT_EQ(crowded.fields_visited(), 16u);
}

TEST(ContextJson, HasTheThreeFieldsInOrder) {
    // The dump keeps the keys in their sorted order, which is also the order they are listed in.
    EXPECT_EQ(context_json({"firefox-esr", "Example — Mozilla", "example.com"}).dump(),
              R"({"process":"firefox-esr","title":"Example — Mozilla","url":"example.com"})");
    EXPECT_EQ(context_json({}).dump(), R"({"process":"","title":"","url":null})");
}

// A browser's wait long enough that no test outlasts it by chance (a held
// reader is always released within it), and a short one for other programs,
// whose readers the tests hold until the capture has given up.
constexpr AddressWaits kTestWaits{30s, 40ms};

struct CaptureFixture {
    fake::FakeForeground foreground;
    fake::FakeEventSink events;
    ContextCapture capture{foreground, events, kTestWaits};
};

TEST(ContextCapture, WithoutAWindowReportsEmptyAtOnce) {
    CaptureFixture f;
    f.capture.capture_now(0);
    EXPECT_EQ(f.events.events(), (std::vector<std::string>{R"(quib://context {"process":"","title":"","url":null})"}));
    // The fake saw no calls at all for window 0.
    EXPECT_TRUE(f.foreground.calls().empty());
}

TEST(ContextCapture, ReportsTitleProcessAndHost) {
    CaptureFixture f;
    f.foreground.windows[5] = {"Log in", "/usr/lib/firefox-esr/firefox-esr", {"https://www.example.com/login"}};
    f.capture.capture_now(5);
    EXPECT_EQ(f.events.events(),
              (std::vector<std::string>{R"(quib://context {"process":"firefox-esr","title":"Log in","url":"example.com"})"}));
}

TEST(ContextCapture, AnUnknownProcessStillGivesTheTitle) {
    CaptureFixture f;
    f.foreground.windows[5] = {"Notes", std::nullopt, {}};
    f.capture.capture_now(5);
    EXPECT_EQ(f.events.events(), (std::vector<std::string>{R"(quib://context {"process":"","title":"Notes","url":null})"}));
}

// A browser's reader is waited for; another program's is given up on, and its
// late answer goes nowhere.
TEST(ContextCapture, WaitsForABrowsersReader) {
    CaptureFixture f;
    f.foreground.windows[5] = {"T", "/usr/bin/chromium", {"slow.org"}};
    // The fake holds every field read until release_fields is called.
    f.foreground.hold_fields = true;
    std::thread release([&f] {
        f.foreground.wait_for_fields_request();  // the capture is waiting on it
        f.foreground.release_fields();
    });
    const auto start = std::chrono::steady_clock::now();
    f.capture.capture_now(5);
    const auto took = std::chrono::steady_clock::now() - start;
    release.join();
    EXPECT_EQ(f.events.events(),
              (std::vector<std::string>{R"(quib://context {"process":"chromium","title":"T","url":"slow.org"})"}));
    // The wait ends as soon as the reader answers, well inside the browser's 30 s.
    EXPECT_LT(took, kTestWaits.browser) << "the answer ends the wait";
}

TEST(ContextCapture, GivesUpOnAnotherProgramsReaderAndDropsItsLateAnswer) {
    fake::FakeForeground foreground;
    fake::FakeEventSink events;
    foreground.windows[5] = {"T", "/usr/bin/gedit", {"slow.org"}};
    foreground.hold_fields = true;
    {
        ContextCapture capture{foreground, events, kTestWaits};
        const auto start = std::chrono::steady_clock::now();
        capture.capture_now(5);
        // gedit gets the 40 ms wait, so the capture returns while the reader is still held.
        EXPECT_LT(std::chrono::steady_clock::now() - start, kTestWaits.browser) << "not a browser's wait";
        foreground.release_fields();
    }  // the reader has ended and answered
    // After the capture's destructor joined the released reader, the one field has been visited;
    // its host was not reported.
    EXPECT_EQ(foreground.fields_visited(), 1u);
    EXPECT_EQ(events.events(),
              (std::vector<std::string>{R"(quib://context {"process":"gedit","title":"T","url":null})"}));
}

TEST(ContextCapture, AnEmptyFieldInABrowserGivesNullWithoutWaitingOut) {
    CaptureFixture f;
    f.foreground.windows[5] = {"New Tab", "/opt/google/chrome/chrome", {""}};
    const auto start = std::chrono::steady_clock::now();
    f.capture.capture_now(5);
    // The reader answers at once with no host, so the capture does not wait out the browser's
    // time.
    EXPECT_LT(std::chrono::steady_clock::now() - start, kTestWaits.browser);
    EXPECT_EQ(f.events.events(),
              (std::vector<std::string>{R"(quib://context {"process":"chrome","title":"New Tab","url":null})"}));
}

TEST(ContextCapture, RunsOnItsOwnThread) {
    CaptureFixture f;
    f.foreground.windows[5] = {"T", "/usr/bin/gedit", {"a.org"}};
    f.foreground.hold_fields = true;
    f.capture.capture_foreground_context(5);  // returns while the reader is held
    // The capture thread is still waiting on its held reader, so nothing has been emitted yet.
    EXPECT_TRUE(f.events.events().empty());
    f.foreground.release_fields();
    for (int i = 0; i < 100 && f.events.events().empty(); ++i) std::this_thread::sleep_for(10ms);
    // Polls up to a second for the single event.
    EXPECT_EQ(f.events.events().size(), 1u);
}

TEST(ContextCapture, APressWhileACaptureRunsIsCapturedToo) {
    CaptureFixture f;
    f.foreground.windows[5] = {"One", "/usr/bin/gedit", {"a.org"}};
    f.foreground.windows[6] = {"Two", "/usr/bin/gedit", {"b.org"}};
    f.foreground.hold_fields = true;  // both readers outlive their wait
    f.capture.capture_foreground_context(5);
    f.capture.capture_foreground_context(6);
    for (int i = 0; i < 200 && f.events.events().size() < 2; ++i) std::this_thread::sleep_for(10ms);
    auto seen = f.events.events();
    // The two captures run on separate threads, so their events may arrive in either order.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{R"(quib://context {"process":"gedit","title":"One","url":null})",
                                              R"(quib://context {"process":"gedit","title":"Two","url":null})"}));
    // Releases the held readers so that the capture's destructor can join them.
    f.foreground.release_fields();
}

// An address reader that outlives its wait still uses the foreground service:
// the capture must not go before it ends.
TEST(ContextCapture, IsDestroyedOnlyAfterItsReaderEnded) {
    fake::FakeForeground foreground;
    fake::FakeEventSink events;
    foreground.windows[5] = {"T", "/usr/bin/gedit", {"a.org"}};
    foreground.hold_fields = true;
    std::thread release;
    {
        ContextCapture capture{foreground, events, kTestWaits};
        capture.capture_now(5);  // gives up on the held reader
        // The capture has given up but its reader is still held, so no field has been visited.
        EXPECT_EQ(foreground.fields_visited(), 0u);
        release = std::thread([&foreground] {
            std::this_thread::sleep_for(100ms);
            foreground.release_fields();
        });
    }
    // Leaving the block destroyed the capture, which waited for the reader released about 100 ms
    // later; only then has the field been visited.
    EXPECT_EQ(foreground.fields_visited(), 1u);
    release.join();
}

}  // namespace
}  // namespace quib::desktop
