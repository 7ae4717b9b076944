/*
 * Runs every store-rule test twice, once on MemoryStore and once on RedisStore, through a
 * value-parameterised gtest suite. StoreTest builds the store that matches the parameter and gives
 * each Redis store a fresh key prefix, so tests sharing one server never see each other's keys.
 * Awaiting turns each callback call into a plain return value by turning the libevent loop until
 * the Done callback has fired. The fixture and every store it makes share one FakeClock, so tests
 * can step time to the exact millisecond of an expiry. small_limits keeps the limits low enough to
 * reach in a few calls.
 */
#include <event2/event.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>

#include "relay/fake_clock.hpp"
#include "relay/memory_store.hpp"
#include "relay/redis_store.hpp"
#include "relay/redis_test_server.hpp"

// The store's rules, held by every store: each case runs against the
// embedded store and against Redis (a redis-server of the test's own).
namespace quib::relay_service {
namespace {

using ::testing::ElementsAre;
using testing::FakeClock;
using testing::RedisTestServer;

enum class StoreKind { memory, redis };

// The tests' numbers depend on these values: three frames fill a mailbox, a third mailbox or group
// is refused, a fourth device fills a group, and frames live 10 s.
StoreLimits small_limits() {
    StoreLimits limits;
    limits.frame_ttl_ms = 10'000;
    limits.max_frames_per_mailbox = 3;
    limits.max_mailboxes = 2;
    limits.max_items_per_group = 2;
    limits.max_groups = 2;
    limits.max_devices_per_group = 3;
    return limits;
}

// The function-local static starts one redis-server on first use and keeps it for the whole
// binary. Only the Redis cases call this, so a run of the memory cases alone never starts a
// server.
RedisTestServer& redis_server() {
    static RedisTestServer server;
    return server;
}

// Lets the unique_ptr that owns the loop free it with event_base_free.
struct EventBaseFree {
    void operator()(event_base* base) const { event_base_free(base); }
};

// A store's calls with their answers awaited on the loop: at once from the
// embedded store, after a round trip from Redis.
class Awaiting {
public:
    // Keeps references only, so the store and the loop must outlive this object.
    Awaiting(RelayStore& store, event_base* loop) : store_(store), loop_(loop) {}

    SendResult send(const std::string& mailbox, const std::string& frame) {
        return await<SendResult>([&](auto done) { store_.send(mailbox, frame, done); });
    }
    RecvResult recv(const std::string& mailbox, std::uint64_t after) {
        return await<RecvResult>([&](auto done) { store_.recv(mailbox, after, done); });
    }
    void close(const std::string& mailbox) {
        await<Closed>([&](auto done) { store_.close(mailbox, done); });
    }
    PresenceResult presence(const std::string& group, const std::string& device, bool on) {
        return await<PresenceResult>([&](auto done) { store_.presence(group, device, on, done); });
    }
    Refusal put(const std::string& group, const Json& item, const std::string& origin) {
        return await<Refusal>([&](auto done) { store_.put(group, item, origin, done); });
    }
    std::vector<std::string> list(const std::string& group) {
        return await<std::vector<std::string>>([&](auto done) { store_.list(group, done); });
    }
    bool admit(const std::string& device, std::uint32_t per_second) {
        return await<bool>([&](auto done) { store_.admit(device, per_second, done); });
    }
    // A list afterwards is ordered after the sweep on the same connection.
    void sweep() { store_.sweep(); }
    void set_listener(MailboxListener listener) { store_.set_listener(std::move(listener)); }

    // Runs one round of the loop at a time and returns only once the condition holds; for the
    // embedded store the condition is already true, so the loop never turns.
    template <typename Condition>
    void wait_until(Condition condition) {
        while (!condition()) event_base_loop(loop_, EVLOOP_ONCE);
    }

private:
    // The Done stores its outcome in a local captured by reference, which is sound because the
    // loop turns until it has been set. An Unavailable outcome throws and fails the test instead
    // of yielding a default value.
    template <typename T, typename Start>
    T await(Start start) {
        std::optional<Outcome<T>> got;
        start(Done<T>([&](Outcome<T> outcome) { got = std::move(outcome); }));
        wait_until([&] { return got.has_value(); });
        if (std::holds_alternative<Unavailable>(*got)) throw std::runtime_error("store unavailable");
        return std::get<T>(std::move(*got));
    }

    RelayStore& store_;
    event_base* loop_;
};

// Members start in declaration order, and make() reads clock, loop, prefix and prefixes, so these
// must stay declared above main_store; store wraps main_store and must come after it.
class StoreTest : public ::testing::TestWithParam<StoreKind> {
protected:
    FakeClock clock;
    std::unique_ptr<event_base, EventBaseFree> loop{event_base_new()};
    std::string prefix = fresh_prefix();
    std::map<const RelayStore*, std::string> prefixes;  // the Redis stores' key prefixes
    std::unique_ptr<RelayStore> main_store = make(small_limits());
    Awaiting store{*main_store, loop.get()};

    // The counter is shared by the whole binary, so calls yield test1:, test2: and so on. Each
    // fixture takes one, and make(…, false) takes another.
    static std::string fresh_prefix() {
        static int count = 0;
        return "test" + std::to_string(++count) + ":";
    }

    // Another store on the same data when `same_data`, else on data of its own.
    std::unique_ptr<RelayStore> make(StoreLimits limits, bool same_data = true) {
        // A MemoryStore never shares data with another, so same_data has no effect here; a second
        // memory store starts empty.
        if (GetParam() == StoreKind::memory) return std::make_unique<MemoryStore>(clock, limits);
        const auto data = same_data ? prefix : fresh_prefix();
        // The loop turns until the connection is ready, so no test issues a call while the store
        // is still connecting.
        auto redis = std::make_unique<RedisStore>(loop.get(), redis_server().address(), clock, limits, data);
        while (!redis->ready()) event_base_loop(loop.get(), EVLOOP_ONCE);
        // Recorded so that expect_nothing_held can find this store's byte counter key.
        prefixes[redis.get()] = data;
        return redis;
    }

    // Nothing is charged against the memory budget any more.
    void expect_nothing_held(RelayStore& which) {
        // The embedded store exposes its charge directly.
        if (auto* memory = dynamic_cast<MemoryStore*>(&which)) {
            EXPECT_EQ(memory->held_bytes(), 0u);
        } else {
            // Reads the counter after every call made so far has run.
            Awaiting(which, loop.get()).list("");
            // The counter sits under the store's prefix followed by bytes; an absent key reads as
            // empty and counts as nothing held, the same as 0.
            const auto held = redis_server().get(prefixes[&which] + "bytes");
            EXPECT_TRUE(held.empty() || held == "0") << held;
        }
    }

    // Used where the write must succeed: any refusal fails the test, and only the seq is returned.
    std::uint64_t send(const std::string& mailbox, const std::string& frame) {
        const auto result = store.send(mailbox, frame);
        EXPECT_EQ(result.refusal, Refusal::none);
        return result.seq;
    }
    // Drops the seqs, so frames can be compared by their text alone.
    static std::vector<std::string> texts(const RecvResult& result) {
        std::vector<std::string> out;
        for (const auto& held : result.frames) out.push_back(held.frame);
        return out;
    }
    // The ciphertext is built from the id, so items put in different orders can be told apart in a
    // listing.
    static Json item(const std::string& group, const std::string& id) {
        return {{"groupId", group}, {"itemId", id}, {"kind", "text"}, {"ciphertext", "c-" + id}};
    }
    // Parses each stored text, so the tests compare JSON values rather than exact strings.
    std::vector<Json> listed(const std::string& group) {
        std::vector<Json> out;
        for (const auto& text : store.list(group)) out.push_back(Json::parse(text));
        return out;
    }
};

// gtest uses this to print the parameter in failure messages.
void PrintTo(StoreKind kind, std::ostream* out) { *out << (kind == StoreKind::memory ? "memory" : "redis"); }

// The suffix names the cases …/Memory and …/Redis.
INSTANTIATE_TEST_SUITE_P(Stores, StoreTest, ::testing::Values(StoreKind::memory, StoreKind::redis),
                         [](const ::testing::TestParamInfo<StoreKind>& info) {
                             return info.param == StoreKind::memory ? "Memory" : "Redis";
                         });

// --- mailboxes ---------------------------------------------------------------

TEST_P(StoreTest, SeqIsPositiveAndRisesInPostingOrderAcrossInterleavedMailboxes) {
    // b1 is posted between a1 and a2, yet the test asserts only that seq is above zero and rises
    // from a1 to a3; exact values and gaps are left to the store.
    const auto a1 = send("a", "1");
    const auto b1 = send("b", "1");
    const auto a2 = send("a", "2");
    const auto a3 = send("a", "3");
    EXPECT_GT(a1, 0u);
    EXPECT_LT(a1, a2);
    EXPECT_LT(a2, a3);
    EXPECT_GT(b1, 0u);
}

TEST_P(StoreTest, RecvReturnsFramesAboveAfterInOrderWithTheCursorNeverBelowAfter) {
    const auto s1 = send("m", "one");
    const auto s2 = send("m", "two");
    const auto s3 = send("m", "three");
    struct Case {
        const char* name;
        std::string mailbox;
        std::uint64_t after;
        std::vector<std::string> frames;
        std::uint64_t cursor;
    };
    // If s2 = s1 + 1, then s2 - 1 equals s1 and still yields two and three. An after past s3, or
    // any after on an unknown mailbox, returns no frames and hands the same after back as the
    // cursor.
    const Case cases[] = {
        {"from zero: everything held", "m", 0, {"one", "two", "three"}, s3},
        {"from the middle", "m", s1, {"two", "three"}, s3},
        {"between two numbers", "m", s2 - 1, {"two", "three"}, s3},
        {"at the newest: nothing, cursor stays", "m", s3, {}, s3},
        {"beyond what is held: cursor stays at after", "m", s3 + 1000, {}, s3 + 1000},
        {"unknown mailbox", "other", 42, {}, 42},
    };
    // Labels each failure with the case that caused it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = store.recv(c.mailbox, c.after);
        EXPECT_EQ(texts(result), c.frames);
        EXPECT_EQ(result.cursor, c.cursor);
    }
}

TEST_P(StoreTest, SeqNeverRepeatsAfterACloseOrARestartSoOldCursorsStillSeeNewFrames) {
    send("m", "before");
    const auto last = send("m", "before too");
    store.close("m");
    const auto reopened = send("m", "after close");
    // Closing drops the frames but not the numbering, so a reader holding cursor last still sees
    // the new frame.
    EXPECT_GT(reopened, last);
    EXPECT_THAT(texts(store.recv("m", last)), ElementsAre("after close"));

    // A fresh relay a moment later (the embedded store starts empty, Redis keeps what it had).
    clock.advance_ms(1);
    // For memory this is a new, empty store; for Redis it is a new connection on the same prefix.
    // In both cases its first seq must pass reopened.
    auto restarted_store = make(small_limits());
    Awaiting restarted(*restarted_store, loop.get());
    const auto first = restarted.send("m", "after restart").seq;
    EXPECT_GT(first, reopened);
    EXPECT_THAT(texts(restarted.recv("m", reopened)), ElementsAre("after restart"));
}

TEST_P(StoreTest, CloseDropsTheFramesAndTellsTheListener) {
    std::vector<std::pair<std::string, MailboxChange>> changes;
    // The listener captures changes by reference, and changes outlives every call made in this
    // test.
    store.set_listener([&](const std::string& id, MailboxChange change) { changes.emplace_back(id, change); });
    send("m", "x");
    store.close("m");
    // Closing a mailbox that never existed is still reported as closed.
    store.close("never-used");
    EXPECT_TRUE(store.recv("m", 0).frames.empty());
    // Redis sends its notices after a round trip, so the test waits for all three of them before
    // checking.
    store.wait_until([&] { return changes.size() >= 3; });
    EXPECT_THAT(changes, ElementsAre(std::pair<std::string, MailboxChange>{"m", MailboxChange::posted},
                                     std::pair<std::string, MailboxChange>{"m", MailboxChange::closed},
                                     std::pair<std::string, MailboxChange>{"never-used", MailboxChange::closed}));
    expect_nothing_held(*main_store);
}

TEST_P(StoreTest, FramesExpireAfterTheirTimeToLive) {
    // The frame lifetime is 10 s. Old is posted at 0 and new at 5 s; at 9.999 s both are held, and
    // at exactly 10 s old is gone on read without any sweep.
    send("m", "old");
    clock.advance_ms(5'000);
    send("m", "new");
    clock.advance_ms(4'999);
    EXPECT_THAT(texts(store.recv("m", 0)), ElementsAre("old", "new"));
    clock.advance_ms(1);  // the first frame is exactly 10 s old
    EXPECT_THAT(texts(store.recv("m", 0)), ElementsAre("new"));
    clock.advance_ms(5'000);
    // At 15 s new has also expired. The sweep must then release every charged byte.
    store.sweep();
    EXPECT_TRUE(store.recv("m", 0).frames.empty());
    expect_nothing_held(*main_store);
}

TEST_P(StoreTest, MailboxLimitsRefuseUntilSpaceIsFreed) {
    // Mailbox a fills at three frames, and b is the second mailbox, so c would be a third and is
    // refused.
    send("a", "1");
    send("a", "2");
    send("a", "3");
    EXPECT_EQ(store.send("a", "4").refusal, Refusal::mailbox_full);
    send("b", "1");
    EXPECT_EQ(store.send("c", "1").refusal, Refusal::too_many_mailboxes);

    store.close("b");
    EXPECT_EQ(store.send("c", "1").refusal, Refusal::none);
    clock.advance_ms(10'000);  // every frame in "a" and "c" expires, unread
    // Mailboxes that hold only expired frames no longer count, so d and e fit as the two live
    // mailboxes and f is refused.
    EXPECT_EQ(store.send("d", "1").refusal, Refusal::none);
    EXPECT_EQ(store.send("e", "1").refusal, Refusal::none);
    EXPECT_EQ(store.send("f", "1").refusal, Refusal::too_many_mailboxes);
}

TEST_P(StoreTest, MemoryBudgetRefusesAWriteThatWouldPassIt) {
    auto limits = small_limits();
    limits.max_bytes = 1000;
    // Data of its own keeps main_store's bytes out of this 1000-byte budget.
    auto tight_store = make(limits, false);
    Awaiting tight(*tight_store, loop.get());
    EXPECT_EQ(tight.send("m", std::string(1200, 'x')).refusal, Refusal::store_full);
    EXPECT_EQ(tight.send("m", std::string(500, 'x')).refusal, Refusal::none);
    // Two 500-byte frames would come to exactly 1000 if only the text counted, yet the second is
    // refused. The budget therefore also charges something beyond the frame text.
    EXPECT_EQ(tight.send("m", std::string(500, 'x')).refusal, Refusal::store_full);
    auto big = item("g", "1");
    big["ciphertext"] = std::string(600, 'c');
    // With 500 bytes held, a 600-byte ciphertext cannot fit.
    EXPECT_EQ(tight.put("g", big, "dev"), Refusal::store_full);
    tight.close("m");
    expect_nothing_held(*tight_store);
    EXPECT_EQ(tight.send("m", std::string(500, 'x')).refusal, Refusal::none);
}

// --- presence ----------------------------------------------------------------

TEST_P(StoreTest, PresenceCountsPresentDevicesIncludingTheCaller) {
    // Each on-call answers the count after marking the caller.
    EXPECT_EQ(store.presence("g", "A", true).on_count, 1u);
    EXPECT_EQ(store.presence("g", "A", true).on_count, 1u);  // a renewal is not a second device
    EXPECT_EQ(store.presence("g", "B", true).on_count, 2u);
    EXPECT_EQ(store.presence("other", "C", true).on_count, 1u);
    EXPECT_EQ(store.presence("g", "A", false).on_count, 1u);  // withdrawn: B is left
    EXPECT_EQ(store.presence("g", "B", false).on_count, 0u);
    // Withdrawing from a group that was never used answers 0, not an error.
    EXPECT_EQ(store.presence("never-used", "A", false).on_count, 0u);
}

TEST_P(StoreTest, PresenceExpiresSixtySecondsAfterTheLastRenewal) {
    // A is marked at 0 and 50 s, B at 30 s, and C at 89.999 s. At 90 s B's 60 s end exactly, so
    // the count drops from 3 to 2 while C's renewal still counts once.
    store.presence("g", "A", true);
    clock.advance_ms(30'000);
    store.presence("g", "B", true);
    clock.advance_ms(20'000);
    store.presence("g", "A", true);  // renewed at 50 s
    clock.advance_ms(39'999);        // 89.999 s: B (from 30 s) has 1 ms left
    EXPECT_EQ(store.presence("g", "C", true).on_count, 3u);
    clock.advance_ms(1);  // B's 60 s are up
    EXPECT_EQ(store.presence("g", "C", true).on_count, 2u);
    // At 150 s C's last renewal, from 90 s, is also 60 s old, so everything has expired before the
    // sweep.
    clock.advance_ms(60'000);
    store.sweep();
    expect_nothing_held(*main_store);
}

TEST_P(StoreTest, PresenceLimitsRefuseNewDevicesAndGroupsButRenewKnownOnes) {
    // Three devices reach the per-group cap.
    store.presence("g", "A", true);
    store.presence("g", "B", true);
    store.presence("g", "C", true);
    EXPECT_EQ(store.presence("g", "D", true).refusal, Refusal::group_full);
    EXPECT_EQ(store.presence("g", "A", true).refusal, Refusal::none);
    // h is the second group; the same device may be present in several groups.
    store.presence("h", "A", true);
    EXPECT_EQ(store.presence("i", "A", true).refusal, Refusal::too_many_groups);
}

// --- clipboard items ---------------------------------------------------------

TEST_P(StoreTest, PutAddsOriginAndTimesOverridingWhatThePutterSent) {
    auto sent = item("g", "1");
    sent["origin"] = "forged";
    sent["createdAt"] = 1;
    sent["expiresAt"] = 9'999'999'999'999;
    // The origin comes from the caller's argument, and the putter's forged origin and times are
    // replaced.
    ASSERT_EQ(store.put("g", sent, "DEVICE-A"), Refusal::none);

    const auto now = clock.now_ms();
    auto expected = item("g", "1");
    expected["origin"] = "DEVICE-A";
    expected["createdAt"] = now;
    // An item's lifetime is 60 s, independent of the 10 s frame lifetime in small_limits.
    expected["expiresAt"] = now + 60'000;
    EXPECT_THAT(listed("g"), ElementsAre(expected));
    EXPECT_TRUE(store.list("other").empty());
}

TEST_P(StoreTest, ItemsListInPutOrderAndVanishAtTheirExpiry) {
    // Item 1 expires at 60 s and item 2 at 90 s.
    store.put("g", item("g", "1"), "A");
    clock.advance_ms(30'000);
    store.put("g", item("g", "2"), "B");
    clock.advance_ms(29'999);
    auto items = listed("g");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]["itemId"], "1");
    EXPECT_EQ(items[1]["itemId"], "2");

    clock.advance_ms(1);  // the first is exactly 60 s old: at its expiresAt
    items = listed("g");
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]["itemId"], "2");

    clock.advance_ms(30'000);
    store.sweep();
    EXPECT_TRUE(store.list("g").empty());
    expect_nothing_held(*main_store);
}

TEST_P(StoreTest, AFullGroupGivesUpItsOldestItemAndGroupsAreCounted) {
    store.put("g", item("g", "1"), "A");
    store.put("g", item("g", "2"), "A");
    // Two items fill the group, so the third put evicts item 1 instead of being refused.
    store.put("g", item("g", "3"), "A");
    const auto items = listed("g");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]["itemId"], "2");
    EXPECT_EQ(items[1]["itemId"], "3");

    store.put("h", item("h", "1"), "A");
    // Items have no count-based refusal, but groups do: h is the second group and i a third.
    EXPECT_EQ(store.put("i", item("i", "1"), "A"), Refusal::too_many_groups);
}

// --- request allowance -------------------------------------------------------

TEST_P(StoreTest, EachDeviceMayBurstUpToTheRateWhichRefillsWithTime) {
    // Counts how many of `tries` admits pass at 4 per second for one device.
    const auto allowed_of = [&](const std::string& device, int tries) {
        int allowed = 0;
        for (int i = 0; i < tries; ++i) allowed += store.admit(device, 4) ? 1 : 0;
        return allowed;
    };
    EXPECT_EQ(allowed_of("A", 10), 4);
    EXPECT_EQ(allowed_of("B", 10), 4);  // devices have their own buckets
    clock.advance_ms(500);
    // Half a second at 4 per second refills 2 tokens.
    EXPECT_EQ(allowed_of("A", 10), 2);
    clock.advance_ms(10'000);  // a long pause refills one second's worth, no more
    EXPECT_EQ(allowed_of("A", 10), 4);
}

}  // namespace
}  // namespace quib::relay_service
