/*
 * Tests RelayClient against a fake HTTP client, secret store and task queue. They cover the URL,
 * the canonical body, header order and the Ed25519 signature; which statuses and transport
 * failures are retried and what they log; per-attempt signing; and the loss of the key. A
 * many-thread run checks that each call ends once and that one key signs everything. Fixture wires
 * a client to the fakes with a counting clock and a diagnostics list, and its post drains queued
 * work so that retries finish before the result is read. A second block checks each command's
 * path, body and time limit.
 */
#include "core/relay/relay_client.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "core/common/base64.hpp"
#include "core/relay/clip_commands.hpp"
#include "core/relay/mailbox_commands.hpp"
#include "core/common/crypto.hpp"
#include "core/platform/fake/fake_http_client.hpp"
#include "core/platform/fake/fake_secret_store.hpp"
#include "core/platform/fake/fake_tasks.hpp"
#include "core/state/settings.hpp"

namespace quib::relay {
namespace {

using platform::HttpRequest;

// Members are declared in dependency order, since they are initialised in that order: entries uses
// secrets, identity uses entries, and client uses all of them. Moving client up would construct it
// from members that do not exist yet.
struct Fixture {
    fake::FakeSecretStore secrets;
    state::EntryStore entries{secrets};
    state::DeviceIdentity identity{entries};
    fake::FakeHttpClient http;
    fake::FakeTasks tasks;
    // Each clock read returns now and then advances it, so a first attempt is stamped 1700000000
    // and its retry 1700000001.
    std::int64_t now = 1'700'000'000;
    std::vector<std::string> diagnostics;
    RelayClient client{entries, identity, http, tasks, [this] { return now++; },
                       [this](const std::string& line) { diagnostics.push_back(line); }};

    void set_relay_url(const std::string& url) {
        auto s = state::default_settings();
        s.relay_url = url;
        // On failure this ASSERT only returns from the helper; the test goes on running with the
        // old settings.
        ASSERT_TRUE(state::store_settings(entries, s));
    }

    // Posts and runs queued work (retries included) to the end.
    std::optional<Result<std::string>> post(const std::string& path, const Json& body, int limit = 15) {
        std::optional<Result<std::string>> result;
        // The callback writes through a reference, so result stays empty if the call has not ended
        // by the time run_all returns; tests check has_value for exactly that.
        client.post(path, body, std::chrono::seconds(limit), [&result](Result<std::string> r) { result = std::move(r); });
        tasks.run_all();
        return result;
    }
};

std::string header(const HttpRequest& request, const std::string& name) {
    for (const auto& [key, value] : request.headers) {
        if (key == name) return value;
    }
    // A readable sentinel, so a missing header fails a comparison instead of throwing.
    return "<missing>";
}

// Every job at once on a thread of its own (a retry's wait included), joined
// by the test: calls, retries and answers interleave as they may in the app.
class ThreadTasks final : public platform::Tasks {
public:
    // Joins before the thread vector is destroyed; destroying a joinable std::thread calls
    // std::terminate.
    ~ThreadTasks() override { join_all(); }
    void run_async(std::function<void()> job) override { start(std::move(job)); }
    // The delay is ignored, so a retry starts at once on its own thread and races with everything
    // else.
    void run_async_after(std::chrono::milliseconds, std::function<void()> job) override { start(std::move(job)); }
    void post_main(std::function<void()> job) override { start(std::move(job)); }
    void join_all() {
        // Loops because a job that is running may start further jobs, such as a retry's attempt,
        // while earlier threads are being joined; it stops once a swap finds nothing left.
        for (;;) {
            std::vector<std::thread> threads;
            {
                std::lock_guard lock(mutex_);
                threads.swap(threads_);
            }
            if (threads.empty()) return;
            for (auto& thread : threads) thread.join();
        }
    }

private:
    void start(std::function<void()> job) {
        std::lock_guard lock(mutex_);
        threads_.emplace_back(std::move(job));
    }
    std::mutex mutex_;
    std::vector<std::thread> threads_;
};

// Many calls from many threads, with the first device key made on the way
// and half the answers a 503 that sends a call to its retry: every call ends
// exactly once, and every request is signed with the one key made.
TEST(RelayPost, ManyCallsAtOnceEachEndOnceAndShareTheOneKeyMade) {
    // Builds its own stores and ThreadTasks rather than using Fixture, so that jobs run
    // concurrently instead of from a drained queue.
    fake::FakeSecretStore secrets;
    state::EntryStore entries{secrets};
    state::DeviceIdentity identity{entries};
    fake::FakeHttpClient http;
    std::mutex mutex;
    std::map<std::string, int> ends;  // call -> times ended
    std::map<std::string, std::string> outcomes;
    {
        auto settings = state::default_settings();
        settings.relay_url = "https://relay.example";
        ASSERT_TRUE(state::store_settings(entries, settings));
    }
    ThreadTasks tasks;
    // A fixed clock, because afterwards only the key header is compared, not timestamps.
    RelayClient client{entries, identity, http, tasks, [] { return std::int64_t{1'700'000'000}; },
                       [](const std::string&) {}};
    constexpr int kThreads = 6;
    constexpr int kCallsEach = 20;
    constexpr int kCalls = kThreads * kCallsEach;

    // Released together, so that their first calls race to make the key.
    std::atomic<bool> go{false};
    // Each caller spins until go is set, so that the first calls of all threads overlap on the
    // first load_or_create.
    std::vector<std::thread> callers;
    for (int t = 0; t < kThreads; ++t) {
        callers.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            for (int n = 0; n < kCallsEach; ++n) {
                const std::string id = std::to_string(t) + "-" + std::to_string(n);
                client.post("/relay/send", Json{{"mailboxId", "m"}, {"frame", id}}, std::chrono::seconds(15),
                            [&, id](Result<std::string> result) {
                                std::lock_guard lock(mutex);
                                ++ends[id];
                                outcomes[id] = result ? "ok " + result.value() : result.error().message;
                            });
            }
        });
    }
    go.store(true);
    // Answers whatever is held, alternately busy and fine, until every call has ended.
    std::thread answerer([&] {
        // The deadline keeps a lost callback from hanging the run forever; the ends.size()
        // assertion then reports it.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        for (int n = 0; std::chrono::steady_clock::now() < give_up; ++n) {
            {
                std::lock_guard lock(mutex);
                // ends has one key per call that has ended at least once, so it reaches kCalls
                // only when every call has ended.
                if (ends.size() == static_cast<std::size_t>(kCalls)) return;
            }
            // Nothing is waiting for an answer yet, so it yields and polls again rather than
            // counting a turn.
            if (http.held() == 0) {
                std::this_thread::yield();
                continue;
            }
            // Alternating answers means some calls get a 503 on their retry too, so "relay: 503
            // busy" is an accepted final outcome alongside "ok fine".
            if (n % 2 == 0) {
                http.release(503, "busy");
            } else {
                http.release(200, "fine");
            }
        }
    });
    for (auto& caller : callers) caller.join();
    answerer.join();
    tasks.join_all();  // before the client goes: the retries use it

    std::lock_guard lock(mutex);
    ASSERT_EQ(ends.size(), static_cast<std::size_t>(kCalls));
    // Checking each count is one catches a call ended twice, for example by an answer and a retry
    // racing.
    for (const auto& [id, times] : ends) EXPECT_EQ(times, 1) << id;
    for (const auto& [id, outcome] : outcomes) {
        EXPECT_TRUE(outcome == "ok fine" || outcome == "relay: 503 busy") << id << ": " << outcome;
    }
    std::set<std::string> keys;
    // Retries are included, so a single distinct public key shows that the racing first calls did
    // not each create a different key.
    for (const auto& request : http.requests()) keys.insert(header(request, "X-Device-Pubkey"));
    ASSERT_EQ(keys.size(), 1u);
    // The stored identity, read again after the run, must be the key that signed every request.
    EXPECT_EQ(*keys.begin(), base64_encode(identity.load_or_create().value().public_key()));
}

TEST(RelayUrl, DropsTrailingSlashesOnlyAndKeepsABasePath) {
    EXPECT_EQ(relay_request_url("https://r.example:3100", "/relay/send"), "https://r.example:3100/relay/send");
    EXPECT_EQ(relay_request_url("https://r.example:3100///", "/relay/send"), "https://r.example:3100/relay/send");
    EXPECT_EQ(relay_request_url("https://r.example/base/", "/clip/list"), "https://r.example/base/clip/list");
    // An empty relay address leaves just the path.
    EXPECT_EQ(relay_request_url("", "/relay/recv"), "/relay/recv");
}

TEST(RelayPost, SendsCanonicalBodySignedHeadersInOrder) {
    Fixture f;
    // The doubled trailing slash must disappear from the URL; "m-é" checks that non-ASCII text is
    // sent as raw UTF-8, not escaped.
    f.set_relay_url("https://relay.example:8443//");
    f.http.answer_with(200, "{\"seq\":1}");
    const auto result = f.post("/relay/recv", Json{{"mailboxId", "m-é"}, {"after", 0}}, 35);
    ASSERT_TRUE(result && *result);
    // The 2xx body comes back as raw text; post does not parse it.
    EXPECT_EQ(result->value(), "{\"seq\":1}");

    const auto requests = f.http.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests[0];
    EXPECT_EQ(request.url, "https://relay.example:8443/relay/recv");
    EXPECT_EQ(request.body, "{\"after\":0,\"mailboxId\":\"m-é\"}");
    EXPECT_EQ(request.time_limit, std::chrono::seconds(35));
    std::vector<std::string> names;
    for (const auto& h : request.headers) names.push_back(h.first);
    // Header order is fixed, and the vector comparison checks the order as well as the names.
    EXPECT_EQ(names, (std::vector<std::string>{"Content-Type", "X-Device-Pubkey", "X-Timestamp", "X-Signature"}));
    EXPECT_EQ(header(request, "Content-Type"), "application/json");
    EXPECT_EQ(header(request, "X-Timestamp"), "1700000000");

    const auto key = std::get<Bytes>(base64_decode(header(request, "X-Device-Pubkey")));
    const auto signature = std::get<Bytes>(base64_decode(header(request, "X-Signature")));
    EXPECT_EQ(key, std::get<Bytes>(base64_decode(base64_encode(f.identity.load_or_create().value().public_key()))));
    // The signed text is "POST", the request path (not the full URL), the timestamp and the hex
    // SHA-256 of the exact body sent, joined by newlines.
    const std::string signed_text = "POST\n/relay/recv\n1700000000\n" + sha256_hex(as_bytes(request.body));
    EXPECT_TRUE(ed25519_verify(as_bytes(signed_text), signature, key));
    EXPECT_TRUE(f.diagnostics.empty());
}

TEST(RelayPost, ATimestampBeforeTheEpochIsZero) {
    Fixture f;
    f.now = -5;
    f.http.answer_with(200, "");
    f.post("/relay/close", Json{{"mailboxId", "m"}});
    // The clock gave -5, and the header carries "0".
    EXPECT_EQ(header(f.http.requests().at(0), "X-Timestamp"), "0");
}

struct StatusCase {
    std::vector<std::pair<long, std::string>> answers;  // status 0 = transport failure with that text
    int expected_attempts;
    std::string expected;  // "ok: body" or the error message
    std::vector<std::string> expected_diagnostics;
};

class RelayPostAnswers : public ::testing::TestWithParam<StatusCase> {};

// Answers are queued in order for successive requests; a status of 0 queues a transport failure
// with that text instead.
TEST_P(RelayPostAnswers, RetryOnlyTemporaryFailures) {
    Fixture f;
    for (const auto& [status, text] : GetParam().answers) {
        if (status == 0) f.http.fail_with(text); else f.http.answer_with(status, text);
    }
    const auto result = f.post("/relay/send", Json{{"frame", "f"}, {"mailboxId", "m"}});
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result ? "ok: " + result->value() : result->error().message, GetParam().expected);
    if (!*result) {
        // Every failure in these cases, transport or status, is reported with the Relay kind.
        EXPECT_EQ(result->error().kind, ErrorKind::Relay);
    }
    EXPECT_EQ(static_cast<int>(f.http.requests().size()), GetParam().expected_attempts);
    EXPECT_EQ(f.diagnostics, GetParam().expected_diagnostics);
    // A second attempt waits 600 ms, off the caller's thread.
    const auto expected_delays = std::vector<std::chrono::milliseconds>(GetParam().expected_attempts - 1, std::chrono::milliseconds(600));
    EXPECT_EQ(f.tasks.delays(), expected_delays);
}

// Transport failures log "send error: <reason>" and statuses log "-> <status> <body>". 302 and 429
// are final, while a 503 followed by a 404 makes two attempts and ends with the 404.
INSTANTIATE_TEST_SUITE_P(
    Cases, RelayPostAnswers,
    ::testing::Values(
        StatusCase{{{204, ""}}, 1, "ok: ", {}},
        StatusCase{{{404, "no such mailbox"}}, 1, "relay: 404 no such mailbox", {"[quib] relay /relay/send -> 404 no such mailbox"}},
        StatusCase{{{429, "slow down"}}, 1, "relay: 429 slow down", {"[quib] relay /relay/send -> 429 slow down"}},
        StatusCase{{{302, ""}}, 1, "relay: 302 ", {"[quib] relay /relay/send -> 302 "}},
        StatusCase{{{503, "busy"}, {200, "{\"seq\":2}"}}, 2, "ok: {\"seq\":2}", {"[quib] relay /relay/send -> 503 busy"}},
        StatusCase{{{503, "busy"}, {500, "broken"}}, 2, "relay: 500 broken",
                   {"[quib] relay /relay/send -> 503 busy", "[quib] relay /relay/send -> 500 broken"}},
        StatusCase{{{503, "busy"}, {404, "gone"}}, 2, "relay: 404 gone",
                   {"[quib] relay /relay/send -> 503 busy", "[quib] relay /relay/send -> 404 gone"}},
        StatusCase{{{0, "Connection refused"}, {0, "Operation timed out"}}, 2, "relay: Operation timed out",
                   {"[quib] relay /relay/send send error: Connection refused",
                    "[quib] relay /relay/send send error: Operation timed out"}},
        StatusCase{{{0, "Connection refused"}, {200, "ok"}}, 2, "ok: ok",
                   {"[quib] relay /relay/send send error: Connection refused"}},
        // Bodies are read as UTF-8 with invalid bytes replaced.
        StatusCase{{{200, "a\xff" "b"}}, 1, "ok: a\xEF\xBF\xBD" "b", {}}));

TEST(RelayPost, EachAttemptSignsAfresh) {
    Fixture f;
    f.http.answer_with(503, "");
    f.http.answer_with(200, "{}");
    f.post("/clip/list", Json{{"groupId", "g"}});
    const auto requests = f.http.requests();
    ASSERT_EQ(requests.size(), 2u);
    // The body is identical on both attempts; only the timestamp moves on by one, so the
    // signatures differ.
    EXPECT_EQ(requests[0].body, requests[1].body);
    EXPECT_EQ(header(requests[0], "X-Timestamp"), "1700000000");
    EXPECT_EQ(header(requests[1], "X-Timestamp"), "1700000001");
    EXPECT_NE(header(requests[0], "X-Signature"), header(requests[1], "X-Signature"));
}

TEST(RelayPost, AKeyThatCannotBeReadEndsTheCallWithoutSending) {
    Fixture f;
    // The stored identity holds key material of the wrong length, so load_or_create fails on the
    // first attempt and no request is made.
    f.secrets.put("device-identity", R"({"algorithm":"ed25519-v1","publicKey":"","privateKey":"AAAA"})");
    const auto result = f.post("/relay/send", Json{{"frame", "f"}, {"mailboxId", "m"}});
    ASSERT_TRUE(result && !*result);
    EXPECT_EQ(result->error().message, "crypto: stored key wrong length");
    EXPECT_TRUE(f.http.requests().empty());
}

TEST(RelayPost, AKeyLostBeforeTheRetryEndsTheCall) {
    Fixture f;
    f.http.answer_with(503, "");
    std::optional<Result<std::string>> result;
    f.client.post("/relay/send", Json::object(), std::chrono::seconds(15), [&](Result<std::string> r) { result = std::move(r); });
    // The store's reads fail only after the first attempt has read the key, so the retry's fresh
    // read fails and ends the call with the keyring error after a single request.
    f.secrets.fail("read", "device-identity", CoreError::keyring("Couldn't access platform secure storage: locked"));
    f.tasks.run_all();
    ASSERT_TRUE(result && !*result);
    EXPECT_EQ(result->error().message, "keyring: Couldn't access platform secure storage: locked");
    EXPECT_EQ(f.http.requests().size(), 1u);
}

TEST(RelayPost, ReadsTheRelayAddressOnEveryCall) {
    Fixture f;
    f.http.answer_with(200, "");
    f.http.answer_with(200, "");
    // The first call goes to the default settings' address; after the change the next call uses
    // the new base path with no new client.
    f.post("/relay/close", Json::object());
    f.set_relay_url("http://127.0.0.1:9/base");
    f.post("/relay/close", Json::object());
    const auto requests = f.http.requests();
    EXPECT_EQ(requests[0].url, "https://relay.quibsecurity.com:3100/relay/close");
    EXPECT_EQ(requests[1].url, "http://127.0.0.1:9/base/relay/close");
}

}  // namespace
}  // namespace quib::relay

namespace quib::relay {
namespace {

TEST(RelayCommands, PostTheirBodiesToTheirPathsWithTheirTimeLimits) {
    Fixture f;
    struct Expected {
        std::string url, body;
        int limit;
    };
    std::vector<Result<OrderedJson>> results;
    auto keep = [&results](Result<OrderedJson> r) { results.push_back(std::move(r)); };
    // Answers queued in call order: only the first, for send, carries a seq, and the rest are
    // empty 2xx bodies.
    for (int i = 0; i < 6; ++i) f.http.answer_with(200, i == 0 ? R"({"seq":5})" : "");
    relay_send(f.client, "mb", "frame-text", keep);
    relay_recv(f.client, "mb", 0, keep);
    relay_close(f.client, "mb", keep);
    clip_presence(f.client, "g", false, keep);
    clip_put(f.client, Json::parse(R"({"kind":"text","groupId":"g","ciphertext":"c"})"), keep);
    clip_list(f.client, "g", keep);
    // Each command's first attempt sends at once, so the requests are recorded in the order the
    // commands were issued.
    f.tasks.run_all();

    const std::string base = "https://relay.quibsecurity.com:3100";
    const std::vector<Expected> expected{
        {base + "/relay/send", R"({"frame":"frame-text","mailboxId":"mb"})", 15},
        {base + "/relay/recv", R"({"after":0,"mailboxId":"mb"})", 35},
        {base + "/relay/close", R"({"mailboxId":"mb"})", 10},
        {base + "/clip/presence", R"({"groupId":"g","on":false})", 10},
        {base + "/clip/put", R"({"ciphertext":"c","groupId":"g","kind":"text"})", 20},
        {base + "/clip/list", R"({"groupId":"g"})", 15},
    };
    // Bodies show the sorted keys: clip_put's item goes out as ciphertext, groupId, kind.
    const auto requests = f.http.requests();
    ASSERT_EQ(requests.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(requests[i].url, expected[i].url);
        EXPECT_EQ(requests[i].body, expected[i].body);
        EXPECT_EQ(requests[i].time_limit, std::chrono::seconds(expected[i].limit));
    }
    // close and put succeed on an empty 2xx; recv does not.
    ASSERT_EQ(results.size(), 6u);
    EXPECT_EQ(results[0].value(), OrderedJson(5));
    // An empty body fails recv's parse, since its reader needs both frames and cursor.
    EXPECT_FALSE(results[1]);
    EXPECT_EQ(results[2].value(), OrderedJson(nullptr));
    EXPECT_EQ(results[4].value(), OrderedJson(nullptr));
}

}  // namespace
}  // namespace quib::relay
