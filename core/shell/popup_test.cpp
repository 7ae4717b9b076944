/*
 * Checks popup placement against worked cases on one or two monitors, then checks show_popup and
 * hide_popup on a fake window that records its calls. The calls are recorded in order, so the
 * tests can assert the placing, showing and focusing sequence. They also assert which error is
 * returned when any of these steps fails. Each placement case gives the window size, the pointer,
 * the monitor and the expected corner.
 */
#include "core/shell/popup.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include "core/platform/fake/fake_window.hpp"

namespace quib::shell {
namespace {

using platform::PixelPoint;
using platform::PixelRect;
using platform::PixelSize;

struct PlaceCase {
    std::string name;
    PixelSize window;
    PixelPoint pointer;
    PixelRect monitor;
    PopupPosition expected;
    friend std::ostream& operator<<(std::ostream& os, const PlaceCase& c) { return os << c.name; }
};

class Placement : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(Placement, KeepsThePopupByThePointerAndOnTheMonitor) {
    const auto& c = GetParam();
    EXPECT_EQ(place_popup(c.window, c.pointer, c.monitor), c.expected);
}

// The popup's size in the placement cases.
const PixelSize kPopup{408, 566};
const PixelRect kFullHd{0, 0, 1920, 1080};

INSTANTIATE_TEST_SUITE_P(
    Cases, Placement,
    ::testing::Values(
        PlaceCase{"bottom right corner", kPopup, {1919, 1079}, kFullHd, {1504, 505}},
        PlaceCase{"top left corner", kPopup, {100, 50}, kFullHd, {8, 8}},
        PlaceCase{"middle", kPopup, {960, 700}, kFullHd, {756, 126}},
        PlaceCase{"at the upper bound", kPopup, {960, 1080}, kFullHd, {756, 506}},
        PlaceCase{"wider and taller than the monitor", {2000, 1200}, {1000, 900}, kFullHd, {8, 8}},
        PlaceCase{"second monitor to the right", kPopup, {1930, 10}, {1920, 0, 1280, 1024}, {1928, 8}},
        PlaceCase{"monitor left of the origin", kPopup, {-5, 1000}, {-1280, 0, 1280, 1024}, {-416, 426}},
        PlaceCase{"fractional pointer rounds halves away from zero", {407, 566}, {960.0, 600.5}, kFullHd, {757, 27}},
        PlaceCase{"unknown size counts as zero", {0, 0}, {500, 500}, kFullHd, {500, 492}}));

TEST(ShowPopup, PlacesShowsAndFocuses) {
    fake::FakeWindow window;
    window.pointer_at = PixelPoint{1919, 1079};
    window.monitor_rect = kFullHd;
    ASSERT_TRUE(show_popup(&window));
    // The recorded order must be move, show, focus.
    EXPECT_EQ(window.calls, (std::vector<std::string>{"move 1504,505", "show", "focus"}));
}

TEST(ShowPopup, CentresWithoutPointerOrMonitor) {
    // Missing either the pointer or the monitor is enough to centre instead of placing.
    for (const bool pointer_known : {false, true}) {
        fake::FakeWindow window;
        if (pointer_known) window.pointer_at = PixelPoint{1, 1}; else window.monitor_rect = kFullHd;
        ASSERT_TRUE(show_popup(&window));
        EXPECT_EQ(window.calls, (std::vector<std::string>{"center", "show", "focus"}));
    }
}

TEST(ShowPopup, ReportsMissingWindowAndWindowErrors) {
    EXPECT_EQ(show_popup(nullptr).error(), CoreError::other("main window missing"));

    fake::FakeWindow cannot_show;
    cannot_show.show_error = "window is gone";
    // The window's failure text becomes a CoreError of kind other, and show is the last call made.
    EXPECT_EQ(show_popup(&cannot_show).error(), CoreError::other("window is gone"));
    EXPECT_EQ(cannot_show.calls.back(), "show");

    fake::FakeWindow cannot_focus;
    cannot_focus.focus_error = "focus refused";
    EXPECT_EQ(show_popup(&cannot_focus).error(), CoreError::other("focus refused"));
}

TEST(HidePopup, NeverFails) {
    // Hiding never fails, with or without a window.
    EXPECT_TRUE(hide_popup(nullptr));
    fake::FakeWindow window;
    window.visible = true;
    EXPECT_TRUE(hide_popup(&window));
    EXPECT_FALSE(window.visible);
}

}  // namespace
}  // namespace quib::shell
