#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "relay/clock.hpp"

namespace quib::relay_service {

// Requests per device per second, as a token bucket per device: a bucket
// holds one second's worth of requests and refills continuously, so a device
// may burst up to the rate and keep the rate up indefinitely.
class RateLimiter {
public:
    RateLimiter(const Clock& clock, std::uint32_t per_second, std::size_t max_devices = 100'000);

    // Takes one request from the device's bucket; false when it is empty.
    bool allow(const std::string& device);

    // Forgets devices whose bucket has filled up again: they are as if never seen.
    void prune();

    std::size_t tracked() const { return buckets_.size(); }

private:
    struct Bucket {
        double tokens;
        std::int64_t at_ms;
    };
    double refilled(const Bucket& bucket, std::int64_t now) const;

    const Clock& clock_;
    double per_second_;
    std::size_t max_devices_;
    std::unordered_map<std::string, Bucket> buckets_;
};

}  // namespace quib::relay_service
