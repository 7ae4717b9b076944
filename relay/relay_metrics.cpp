/*
 * Counts requests and latencies for each path label and renders them with three atomic counters as
 * Prometheus text. request_done finds the latency bucket before locking, then updates both maps
 * under the mutex. render holds the same mutex while it writes, so one scrape sees counts and
 * histograms from the same moment.
 */
#include "relay/relay_metrics.hpp"

#include <cstdio>

#include "relay/connection_gate.hpp"

namespace quib::relay_service {
namespace {

// metrics_path_label returns a view into these static strings, so a label stays valid after the
// caller's path buffer is gone.
constexpr std::string_view kPaths[] = {"/relay/send", "/relay/recv", "/relay/close", "/clip/presence", "/clip/put",
                                       "/clip/list",  "/healthz",    "/readyz",      "/metrics"};

// %.9g writes bounds in their short form, such as 0.0005, 2.5 and 1.
std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

void head(std::string& out, const char* name, const char* type, const char* help) {
    out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
}

}  // namespace

// Comparing against a fixed list keeps the number of labels bounded at ten.
std::string_view metrics_path_label(std::string_view path) {
    for (const auto known : kPaths) {
        if (path == known) return known;
    }
    return "other";
}

RelayMetrics::RelayMetrics() = default;

void RelayMetrics::request_done(std::string_view path, int status, double seconds) {
    const std::string label(metrics_path_label(path));
    std::size_t bucket = 0;
    while (bucket < kBuckets.size() && seconds > kBuckets[bucket]) ++bucket;
    std::lock_guard lock(mutex_);
    // The keys sit in an ordered std::map, so render lists paths and statuses sorted.
    ++requests_[{label, status}];
    auto& latency = latency_[label];
    ++latency.counts[bucket];
    latency.sum += seconds;
    ++latency.count;
}

std::string RelayMetrics::render(const ConnectionGate* connections) const {
    std::string out;
    std::lock_guard lock(mutex_);

    head(out, "quib_relay_requests_total", "counter", "Requests answered, by path and status.");
    for (const auto& [key, count] : requests_)
        out += "quib_relay_requests_total{path=\"" + key.first + "\",status=\"" + std::to_string(key.second) +
               "\"} " + std::to_string(count) + "\n";

    head(out, "quib_relay_request_duration_seconds", "histogram",
         "Time from a request's arrival to its answer (a held recv counts its wait).");
    for (const auto& [path, latency] : latency_) {
        const std::string label = "path=\"" + path + "\"";
        std::uint64_t cumulative = 0;
        // Each bucket line is the running total, as the le buckets require. The overflow slot is
        // never added here; it only appears through the +Inf line.
        for (std::size_t i = 0; i < kBuckets.size(); ++i) {
            cumulative += latency.counts[i];
            out += "quib_relay_request_duration_seconds_bucket{" + label + ",le=\"" + number(kBuckets[i]) + "\"} " +
                   std::to_string(cumulative) + "\n";
        }
        // The total count equals the last running total plus the overflow slot.
        out += "quib_relay_request_duration_seconds_bucket{" + label + ",le=\"+Inf\"} " +
               std::to_string(latency.count) + "\n";
        out += "quib_relay_request_duration_seconds_sum{" + label + "} " + number(latency.sum) + "\n";
        out += "quib_relay_request_duration_seconds_count{" + label + "} " + std::to_string(latency.count) + "\n";
    }

    head(out, "quib_relay_held_polls", "gauge", "Receive requests held open, waiting for a frame.");
    out += "quib_relay_held_polls " + std::to_string(held_polls()) + "\n";
    head(out, "quib_relay_store_errors_total", "counter", "Requests answered 503 because the store could not be reached.");
    out += "quib_relay_store_errors_total " + std::to_string(store_errors_.load(std::memory_order_relaxed)) + "\n";
    head(out, "quib_relay_rate_limited_total", "counter", "Requests refused 429 past a device's request rate.");
    out += "quib_relay_rate_limited_total " + std::to_string(rate_limited_.load(std::memory_order_relaxed)) + "\n";

    // Connection figures are written only when a gate is passed in.
    if (connections != nullptr) {
        head(out, "quib_relay_connections", "gauge", "Client connections open.");
        out += "quib_relay_connections " + std::to_string(connections->open()) + "\n";
        head(out, "quib_relay_connections_limit", "gauge", "Client connections allowed at once.");
        out += "quib_relay_connections_limit " + std::to_string(connections->limit()) + "\n";
        head(out, "quib_relay_connections_refused_total", "counter", "Connections closed at once past the limit.");
        out += "quib_relay_connections_refused_total " + std::to_string(connections->refused()) + "\n";
    }
    return out;
}

}  // namespace quib::relay_service
