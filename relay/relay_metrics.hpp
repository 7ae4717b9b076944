#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace quib::relay_service {

class ConnectionGate;

// The relay's counters for operators, shared by every event loop of the
// process, written out in the Prometheus text format. Paths outside the
// relay's own are counted together as "other", so a scanner cannot grow the
// label set.
class RelayMetrics {
public:
    RelayMetrics();

    void request_done(std::string_view path, int status, double seconds);
    void held_polls_changed(int delta) { held_polls_.fetch_add(delta, std::memory_order_relaxed); }
    void store_error() { store_errors_.fetch_add(1, std::memory_order_relaxed); }
    void rate_limited() { rate_limited_.fetch_add(1, std::memory_order_relaxed); }

    std::int64_t held_polls() const { return held_polls_.load(std::memory_order_relaxed); }

    // The exposition text; with a gate, its connection figures too.
    std::string render(const ConnectionGate* connections = nullptr) const;

    // Upper bounds of the latency buckets, in seconds (+Inf is implied).
    static constexpr std::array<double, 15> kBuckets = {0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1,
                                                        0.25,   0.5,   1,      2.5,   5,     10,   30};

private:
    struct Latency {
        std::array<std::uint64_t, kBuckets.size() + 1> counts{};  // the last: above every bound
        double sum = 0;
        std::uint64_t count = 0;
    };

    mutable std::mutex mutex_;
    std::map<std::pair<std::string, int>, std::uint64_t> requests_;
    std::map<std::string, Latency> latency_;
    std::atomic<std::int64_t> held_polls_{0};
    std::atomic<std::uint64_t> store_errors_{0};
    std::atomic<std::uint64_t> rate_limited_{0};
};

// The path as it is labelled: one of the relay's own, else "other".
std::string_view metrics_path_label(std::string_view path);

}  // namespace quib::relay_service
