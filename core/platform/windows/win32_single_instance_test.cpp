#include "core/platform/windows/win32_single_instance.hpp"

#include <gtest/gtest.h>

#include "core/platform/windows/testing/win32_test_support.hpp"

namespace quib::windows_platform {
namespace {

// A name of this test run's own, so that nothing else running interferes.
std::wstring scratch_name(const wchar_t* what) {
    return std::wstring(L"quib-test-") + what + L"-" + std::to_wstring(GetCurrentProcessId());
}

TEST(Win32SingleInstance, ALaterLaunchHandsOverToTheRunningOne) {
    const std::wstring name = scratch_name(L"hand-over");
    Win32SingleInstance running(name);
    ASSERT_TRUE(running.claim());
    int shown = 0;
    ASSERT_TRUE(running.listen([&shown] { ++shown; }));

    testing::PeerProcess second(L"hand-over " + name);
    EXPECT_EQ(second.exit_code(), 0) << second.state();
    ASSERT_TRUE(testing::pump_until([&shown] { return shown == 1; }));

    // Within the same session the name is taken for this process too.
    Win32SingleInstance again(name);
    EXPECT_FALSE(again.claim());
}

TEST(Win32SingleInstance, AReleasedNameCanBeClaimedAnew) {
    const std::wstring name = scratch_name(L"release");
    Win32SingleInstance first(name);
    ASSERT_TRUE(first.claim());
    first.release();
    Win32SingleInstance next(name);
    EXPECT_TRUE(next.claim());
}

TEST(Win32SingleInstance, WithNoneRunningTheLaunchIsTheFirst) {
    testing::PeerProcess alone(L"hand-over " + scratch_name(L"alone"));
    EXPECT_EQ(alone.exit_code(), 3) << alone.state();
}

}  // namespace
}  // namespace quib::windows_platform
