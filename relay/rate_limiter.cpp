/*
 * Implements the per-device token bucket. allow refills a device's bucket for the time since it
 * was last touched, then takes one token; an unknown device starts with a full bucket. prune drops
 * buckets that have refilled to capacity, and it is the only way room is made once max_devices are
 * tracked.
 */
#include "relay/rate_limiter.hpp"

#include <algorithm>

namespace quib::relay_service {

// A rate of 0 is raised to 1, so the bucket never has zero capacity or refill.
RateLimiter::RateLimiter(const Clock& clock, std::uint32_t per_second, std::size_t max_devices)
    : clock_(clock), per_second_(std::max<std::uint32_t>(per_second, 1)), max_devices_(max_devices) {}

double RateLimiter::refilled(const Bucket& bucket, std::int64_t now) const {
    // A clock that steps back refills nothing rather than draining the bucket.
    const auto elapsed = std::max<std::int64_t>(now - bucket.at_ms, 0);
    // Example at rate 4: an empty bucket touched 500 ms later holds 0 + 500 × 4 / 1000 = 2 tokens;
    // after 10 s it is capped at 4.
    return std::min(per_second_, bucket.tokens + static_cast<double>(elapsed) * per_second_ / 1000.0);
}

bool RateLimiter::allow(const std::string& device) {
    const auto now = clock_.now_ms();
    auto it = buckets_.find(device);
    if (it == buckets_.end()) {
        if (buckets_.size() >= max_devices_) prune();
        // If pruning freed nothing, the new device is refused instead of evicting a bucket that is
        // still draining.
        if (buckets_.size() >= max_devices_) return false;
        it = buckets_.emplace(device, Bucket{per_second_, now}).first;
    }
    auto& bucket = it->second;
    bucket.tokens = refilled(bucket, now);
    // The refill is credited up to now even when the request is refused below, so no elapsed time
    // is counted twice.
    bucket.at_ms = now;
    if (bucket.tokens < 1.0) return false;
    bucket.tokens -= 1.0;
    return true;
}

void RateLimiter::prune() {
    const auto now = clock_.now_ms();
    std::erase_if(buckets_, [&](const auto& entry) { return refilled(entry.second, now) >= per_second_; });
}

}  // namespace quib::relay_service
