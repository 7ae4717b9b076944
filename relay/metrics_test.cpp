// GET /metrics: what it counts, and who may read it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <regex>

#include "relay/running_relay.hpp"
#include "relay/test_client.hpp"

namespace quib::relay_service {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::RunningRelay;
using testing::SigningClient;

// The allow list text is dereferenced unchecked, so callers pass only valid lists. A rate of 2 a
// second lets the third request in the same second get 429.
ServerConfig config_allowing(const char* metrics_allow, std::int64_t recv_wait_ms = 0) {
    ServerConfig config;
    config.recv_wait_ms = recv_wait_ms;
    config.rate_per_second = 2;
    config.metrics_allow = *AddressAllowList::parse(metrics_allow);
    return config;
}

// The value of one sample line ("name{labels} value"), or -1 when it is missing.
double sample(const std::string& text, const std::string& series) {
    // Matches from a preceding newline so one series is not taken for another that ends the same
    // way. A series on the very first line of the text is therefore never found.
    const auto at = text.find("\n" + series + " ");
    if (at == std::string::npos) return -1;
    // Skips the newline and the space, which is the + 2, then reads the number that follows.
    return std::stod(text.substr(at + series.size() + 2));
}

TEST(Metrics, CountRequestsByPathAndStatusRefusalsAndHeldPolls) {
    // The one-hour wait keeps the recv held until the relay is stopped, so it counts as a held
    // poll during the scrape.
    RunningRelay relay(config_allowing("127.0.0.0/8", /*recv_wait_ms=*/3'600'000));
    SigningClient device(relay.url()), watcher(relay.url()), receiver(relay.url());
    // Allows the held recv up to 20 s to be answered by stop.
    receiver.set_time_limit_ms(20'000);
    const Json list{{"groupId", "g"}};
    ASSERT_EQ(relay.post(device, "/clip/list", list).status, 200);
    ASSERT_EQ(relay.post(device, "/clip/list", list).status, 200);
    // The third list in the same second from the same device.
    ASSERT_EQ(relay.post(device, "/clip/list", list).status, 429);  // past 2 a second
    ASSERT_EQ(watcher.raw("POST", "/relay/send", {}, "{}").status, 401);
    // Its path label must be "other", and the raw path must not appear in the output.
    ASSERT_EQ(watcher.raw("GET", "/wp-login.php", {}, "").status, 405);
    auto held = std::async(std::launch::async, [&] {
        return relay.post(receiver, "/relay/recv", {{"mailboxId", "m"}, {"after", 0}});
    });
    // Scraping before the recv is actually held would read zero held polls.
    ASSERT_TRUE(relay.held_receivers_reach(1));

    const auto scraped = watcher.raw("GET", "/metrics", {}, "");
    ASSERT_EQ(scraped.status, 200);
    const auto& text = scraped.body;
    struct Expected {
        const char* series;
        double value;
    };
    const Expected expected[] = {
        {R"(quib_relay_requests_total{path="/clip/list",status="200"})", 2},
        {R"(quib_relay_requests_total{path="/clip/list",status="429"})", 1},
        {R"(quib_relay_requests_total{path="/relay/send",status="401"})", 1},
        // Unknown paths share one label, so a scanner cannot grow the set.
        {R"(quib_relay_requests_total{path="other",status="405"})", 1},
        {R"(quib_relay_request_duration_seconds_count{path="/clip/list"})", 3},
        {R"(quib_relay_request_duration_seconds_bucket{path="/clip/list",le="+Inf"})", 3},
        {"quib_relay_held_polls", 1},
        {"quib_relay_rate_limited_total", 1},
        {"quib_relay_store_errors_total", 0},
    };
    // On failure, prints the whole scraped text to show what was there.
    for (const auto& e : expected) EXPECT_EQ(sample(text, e.series), e.value) << e.series << "\n" << text;
    EXPECT_THAT(text, HasSubstr("# TYPE quib_relay_request_duration_seconds histogram\n"));
    EXPECT_THAT(text, Not(HasSubstr("wp-login")));
    // Buckets only ever grow towards +Inf.
    const std::regex bucket(R"re(quib_relay_request_duration_seconds_bucket\{path="/clip/list",le="[^"]+"\} (\d+))re");
    // Bucket lines are matched in text order, so each count must be at least the one before.
    long previous = 0;
    for (std::sregex_iterator it(text.begin(), text.end(), bucket), end; it != end; ++it) {
        const long count = std::stol((*it)[1]);
        EXPECT_GE(count, previous);
        previous = count;
    }

    // Ends the held recv with a 200 so the async call can finish.
    relay.stop();  // answers the held recv
    EXPECT_EQ(held.get().status, 200);
}

TEST(Metrics, AreReadOnlyFromAllowedAddressesAndOnlyWithGet) {
    RunningRelay relay(config_allowing("127.0.0.2"));
    SigningClient from_allowed(relay.url()), from_other(relay.url());
    from_allowed.set_local_address("127.0.0.2");
    from_other.set_local_address("127.0.0.1");

    const auto refused = from_other.raw("GET", "/metrics", {}, "");
    // A refused reader sees the same 404 and body as any unknown path.
    EXPECT_EQ(refused.status, 404);
    EXPECT_EQ(refused.body, "unknown path");  // as if there were no such path

    const auto allowed = from_allowed.raw("GET", "/metrics", {}, "");
    EXPECT_EQ(allowed.status, 200);
    // The refused read is counted, under its own path, without data reaching its reader.
    EXPECT_THAT(allowed.body, HasSubstr(R"(quib_relay_requests_total{path="/metrics",status="404"} 1)"));
    // The allowed address still needs GET.
    EXPECT_EQ(from_allowed.raw("POST", "/metrics", {}, "").status, 405);
}

}  // namespace
}  // namespace quib::relay_service
