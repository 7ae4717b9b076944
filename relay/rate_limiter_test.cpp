#include "relay/rate_limiter.hpp"

#include <gtest/gtest.h>

#include "relay/fake_clock.hpp"

namespace quib::relay_service {
namespace {

using testing::FakeClock;

int allowed_of(RateLimiter& limiter, const std::string& device, int tries) {
    int allowed = 0;
    for (int i = 0; i < tries; ++i) allowed += limiter.allow(device) ? 1 : 0;
    return allowed;
}

TEST(RateLimiter, AllowsABurstOfTheRateThenRefillsWithTime) {
    FakeClock clock;
    RateLimiter limiter(clock, 4);
    EXPECT_EQ(allowed_of(limiter, "A", 10), 4);
    EXPECT_EQ(allowed_of(limiter, "B", 10), 4);  // devices have their own buckets
    clock.advance_ms(500);
    EXPECT_EQ(allowed_of(limiter, "A", 10), 2);
    clock.advance_ms(10'000);  // a long pause refills one second's worth, no more
    EXPECT_EQ(allowed_of(limiter, "A", 10), 4);
}

TEST(RateLimiter, MakesRoomOnlyByForgettingDevicesWhoseBucketIsFullAgain) {
    FakeClock clock;
    RateLimiter limiter(clock, 2, /*max_devices=*/2);
    EXPECT_EQ(allowed_of(limiter, "A", 2), 2);
    clock.advance_ms(500);
    EXPECT_EQ(allowed_of(limiter, "B", 2), 2);
    EXPECT_FALSE(limiter.allow("C"));  // both buckets in use: no room
    clock.advance_ms(500);             // A is full again, B half
    EXPECT_TRUE(limiter.allow("C"));
    EXPECT_EQ(limiter.tracked(), 2u);
    EXPECT_EQ(allowed_of(limiter, "B", 3), 1);  // B kept its half-empty bucket
}

}  // namespace
}  // namespace quib::relay_service
