/*
 * Tests the relay's command-line handling: parsing and classifying listen addresses, reading every
 * flag form into RelayOptions, accepting or refusing --store values, the messages for bad command
 * lines, and the help text. The option tests go through parse, which hands a string vector to
 * parse_options and checks which alternative of the variant comes back. Refusals are matched by a
 * substring of UsageError::message, so rewording a message in the parser must keep the substrings
 * quoted here. The table-driven tests tag each check with its input through SCOPED_TRACE or a
 * streamed name, so a failure shows which case broke.
 */
#include "relay/options.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <tuple>

#include "relay/listen_address.hpp"

namespace quib::relay_service {
namespace {

using ::testing::HasSubstr;

// A case holds the text and either the expected host and port or nullopt when parse_listen_address
// must refuse it. Brackets are stripped from an IPv6 host. Port 0 is accepted, while an
// unbracketed "::1:80", a missing host or port, 65536, a negative port and a port with a letter in
// it are refused.
TEST(ListenAddress, ParsesHostAndPort) {
    struct Case {
        const char* text;
        std::optional<std::pair<std::string, std::uint16_t>> parsed;
    };
    const Case cases[] = {
        {"127.0.0.1:3100", std::pair<std::string, std::uint16_t>{"127.0.0.1", 3100}},
        {"localhost:0", std::pair<std::string, std::uint16_t>{"localhost", 0}},
        {"[::1]:65535", std::pair<std::string, std::uint16_t>{"::1", 65535}},
        {"relay.example.org:443", std::pair<std::string, std::uint16_t>{"relay.example.org", 443}},
        {"::1:80", std::nullopt},
        {"127.0.0.1", std::nullopt},
        {":80", std::nullopt},
        {"127.0.0.1:", std::nullopt},
        {"127.0.0.1:65536", std::nullopt},
        {"127.0.0.1:-1", std::nullopt},
        {"127.0.0.1:8o", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto address = parse_listen_address(c.text);
        // ASSERT rather than EXPECT: if presence differs, the dereference of c.parsed below could
        // touch an empty optional.
        ASSERT_EQ(address.has_value(), c.parsed.has_value());
        if (address) {
            EXPECT_EQ(address->host, c.parsed->first);
            EXPECT_EQ(address->port, c.parsed->second);
        }
    }
}

TEST(ListenAddress, TellsLoopbackHosts) {
    for (const char* host : {"127.0.0.1", "127.1.2.3", "::1", "localhost", "LocalHost"}) {
        EXPECT_TRUE(is_loopback_host(host)) << host;
    }
    for (const char* host : {"0.0.0.0", "::", "10.0.0.1", "128.0.0.1", "localhost.example.org", "::2"}) {
        EXPECT_FALSE(is_loopback_host(host)) << host;
    }
    EXPECT_EQ(url_host("::1"), "[::1]");
    EXPECT_EQ(url_host("127.0.0.1"), "127.0.0.1");
}

// Takes the vector by value so a braced list of strings converts; the vector then binds to the
// span parameter of parse_options.
std::variant<RelayOptions, UsageError> parse(std::vector<std::string> args) { return parse_options(args); }

TEST(Options, ReadsEveryFormAndKeepsDefaultsForTheRest) {
    // 30000 is the largest --recv-wait-ms accepted; 30001 is refused in RefusesBadCommandLines.
    const auto longest = parse({"--listen", "127.0.0.1:0", "--recv-wait-ms", "30000"});
    ASSERT_TRUE(std::holds_alternative<RelayOptions>(longest));
    EXPECT_EQ(std::get<RelayOptions>(longest).server.recv_wait_ms, 30'000);

    // Mixes the "--name VALUE" and "--name=VALUE" forms in one command line.
    const auto parsed = parse({"--listen", "[::1]:0", "--recv-wait-ms=50", "--rate-limit", "7", "--frame-ttl-secs",
                               "30", "--tls-cert", "c.pem", "--tls-key=k.pem"});
    ASSERT_TRUE(std::holds_alternative<RelayOptions>(parsed)) << std::get<UsageError>(parsed).message;
    const auto& options = std::get<RelayOptions>(parsed);
    EXPECT_EQ(options.server.host, "::1");
    EXPECT_EQ(options.server.port, 0);
    EXPECT_EQ(options.server.recv_wait_ms, 50);
    EXPECT_EQ(options.server.rate_per_second, 7u);
    // --frame-ttl-secs is stored in milliseconds: 30 s × 1000 = 30000 ms.
    EXPECT_EQ(options.store.frame_ttl_ms, 30'000);
    EXPECT_EQ(options.server.tls_cert, "c.pem");
    EXPECT_EQ(options.server.tls_key, "k.pem");
    // Flags left out keep the values of a default-constructed ServerConfig or StoreLimits.
    EXPECT_EQ(options.server.max_item_body, ServerConfig{}.max_item_body);
    EXPECT_EQ(options.store.max_mailboxes, StoreLimits{}.max_mailboxes);
    EXPECT_FALSE(options.redis.has_value());
    // Left to the machine: one loop per core, connections by the open-file limit.
    EXPECT_EQ(options.threads, 0u);
    EXPECT_EQ(options.max_connections, 0u);
    EXPECT_FALSE(options.quiet);
    // Without --metrics-allow, loopback may read metrics and other addresses may not.
    EXPECT_TRUE(options.server.metrics_allow.allows("127.0.0.1"));
    EXPECT_FALSE(options.server.metrics_allow.allows("10.0.0.1"));

    // --quiet takes no value; --metrics-allow takes a comma-separated list of single addresses and
    // CIDR ranges.
    const auto operated = parse({"--listen", "127.0.0.1:0", "--threads", "4", "--max-connections=500", "--quiet",
                                 "--metrics-allow", "10.0.0.0/8,::1"});
    ASSERT_TRUE(std::holds_alternative<RelayOptions>(operated)) << std::get<UsageError>(operated).message;
    const auto& ops = std::get<RelayOptions>(operated);
    EXPECT_EQ(ops.threads, 4u);
    EXPECT_EQ(ops.max_connections, 500u);
    EXPECT_TRUE(ops.quiet);
    EXPECT_TRUE(ops.server.metrics_allow.allows("10.1.2.3"));
    EXPECT_FALSE(ops.server.metrics_allow.allows("127.0.0.1"));  // the list replaces the default
}

// --store takes "memory", which leaves redis empty, or a redis URL whose host, port and DB end up
// in RelayOptions::redis. Every refused value gets the same message.
TEST(Options, StoreIsMemoryOrARedisUrl) {
    struct Case {
        const char* value;
        std::optional<std::tuple<std::string, std::uint16_t, int>> redis;
        bool accepted;
    };
    using Address = std::tuple<std::string, std::uint16_t, int>;
    // Refused are a URL without a port, port 0, DB 16 (above the top DB of 15), a slash with no DB
    // after it, the "rediss" scheme and an address with no scheme.
    const Case cases[] = {
        {"memory", std::nullopt, true},
        {"redis://127.0.0.1:6379", Address{"127.0.0.1", 6379, 0}, true},
        {"redis://redis.internal:7000/3", Address{"redis.internal", 7000, 3}, true},
        {"redis://[::1]:6380/15", Address{"::1", 6380, 15}, true},
        {"redis://127.0.0.1", std::nullopt, false},
        {"redis://127.0.0.1:0", std::nullopt, false},
        {"redis://127.0.0.1:6379/16", std::nullopt, false},
        {"redis://127.0.0.1:6379/", std::nullopt, false},
        {"rediss://127.0.0.1:6379", std::nullopt, false},
        {"127.0.0.1:6379", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const auto parsed = parse({"--listen", "127.0.0.1:0", "--store", c.value});
        ASSERT_EQ(std::holds_alternative<RelayOptions>(parsed), c.accepted);
        if (!c.accepted) {
            EXPECT_THAT(std::get<UsageError>(parsed).message, HasSubstr("--store wants memory or redis://HOST:PORT[/DB]"));
            continue;
        }
        const auto& redis = std::get<RelayOptions>(parsed).redis;
        ASSERT_EQ(redis.has_value(), c.redis.has_value());
        if (redis) {
            EXPECT_EQ(Address(redis->host, redis->port, redis->db), *c.redis);
        }
    }
}

// Each case must come back as a UsageError whose message contains message_part. An empty command
// line lacks --listen, a flag at the end lacks its value, and numbers are checked both for digits
// only and for range.
TEST(Options, RefusesBadCommandLines) {
    struct Case {
        std::vector<std::string> args;
        const char* message_part;
    };
    const Case cases[] = {
        {{}, "--listen HOST:PORT is required"},
        {{"--listen"}, "--listen needs a value"},
        {{"--listen", "nowhere"}, "--listen wants HOST:PORT"},
        {{"--listen", "127.0.0.1:0", "--colour"}, "unknown option --colour"},
        {{"--listen", "127.0.0.1:0", "--max-body", "64k"}, "--max-body wants a whole number"},
        {{"--listen", "127.0.0.1:0", "--rate-limit", "0"}, "--rate-limit wants a whole number from 1"},
        {{"--listen", "127.0.0.1:0", "--max-waiters"}, "--max-waiters needs a value"},
        {{"--listen", "127.0.0.1:0", "--recv-wait-ms", "30001"},
         "--recv-wait-ms is at most 30000 (callers give up on a recv after 35 s"},
        {{"--listen", "127.0.0.1:0", "--recv-wait-ms=120000"}, "--recv-wait-ms is at most 30000"},
        {{"--listen", "127.0.0.1:0", "--tls-cert", "c.pem"}, "--tls-cert and --tls-key go together"},
        {{"--listen", "127.0.0.1:0", "--threads", "0"}, "--threads wants a whole number from 1 to 256"},
        {{"--listen", "127.0.0.1:0", "--max-connections", "0"}, "--max-connections wants a whole number from 1"},
        {{"--listen", "127.0.0.1:0", "--metrics-allow", "everyone"}, "--metrics-allow wants addresses or ranges"},
        {{"--listen", "127.0.0.1:0", "--metrics-allow"}, "--metrics-allow needs a value"},
    };
    for (const auto& c : cases) {
        const auto parsed = parse(c.args);
        // message_part is streamed so a failing assertion names its case.
        ASSERT_TRUE(std::holds_alternative<UsageError>(parsed)) << c.message_part;
        EXPECT_THAT(std::get<UsageError>(parsed).message, HasSubstr(c.message_part));
    }
}

// --help alone is accepted without --listen and sets help. help_text must show each flag with its
// placeholder, the quoted defaults and a mention of SIGHUP.
TEST(Options, HelpNeedsNothingElseAndListsEveryFlagWithItsDefault) {
    const auto parsed = parse({"--help"});
    ASSERT_TRUE(std::holds_alternative<RelayOptions>(parsed));
    EXPECT_TRUE(std::get<RelayOptions>(parsed).help);

    const auto help = help_text();
    for (const char* line : {"--listen HOST:PORT", "--tls-cert FILE", "--tls-key FILE", "--max-body BYTES",
                             "(default 65536)", "--max-item-body BYTES", "(default 4718592)", "--recv-wait-ms MS",
                             "(default 25000)", "--rate-limit N", "--max-skew-secs SECONDS", "(default 300)",
                             "--frame-ttl-secs SECONDS", "(default 900)", "--max-frames-per-mailbox N",
                             "--max-mailboxes N", "--max-items-per-group N", "--max-groups N",
                             "--max-devices-per-group N", "--presence-ttl-secs SECONDS", "(default 60)",
                             "--max-store-bytes BYTES", "--max-waiters N", "--idle-timeout-secs SECONDS",
                             "--request-timeout-secs SECONDS", "--store URL", "--threads N",
                             "(default one per core)", "--max-connections N", "--metrics-allow LIST", "--quiet", "SIGHUP"}) {
        EXPECT_THAT(help, HasSubstr(line));
    }
}

}  // namespace
}  // namespace quib::relay_service
