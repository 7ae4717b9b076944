#pragma once

#include <atomic>
#include <cstdint>

namespace quib::relay_service {

// Counts the open connections of every event loop of the process against
// one limit; a connection past it is refused (closed at once).
class ConnectionGate {
public:
    explicit ConnectionGate(std::uint64_t limit) : limit_(limit) {}

    // Counts a new connection; false when it is over the limit (it still
    // counts until it is closed, and must then be released like any other).
    bool admit() {
        const auto now_open = open_.fetch_add(1, std::memory_order_relaxed) + 1;
        if (now_open <= limit_) return true;
        refused_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    void release() { open_.fetch_sub(1, std::memory_order_relaxed); }

    std::uint64_t limit() const { return limit_; }
    std::uint64_t open() const { return open_.load(std::memory_order_relaxed); }
    std::uint64_t refused() const { return refused_.load(std::memory_order_relaxed); }

private:
    const std::uint64_t limit_;
    std::atomic<std::uint64_t> open_{0};
    std::atomic<std::uint64_t> refused_{0};
};

}  // namespace quib::relay_service
