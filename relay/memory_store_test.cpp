/*
 * Drives MemoryStore directly with a fake clock and small limits. It covers sequence numbers and
 * cursors, close and listener notices, expiry of frames, presence and items at exactly their time
 * to live, count and byte refusals, and held_bytes returning to zero once everything is gone.
 * Helpers keep the cases short: send fails the test on any refusal, texts pulls the frame strings
 * out of a recv, item builds a clipboard item, and listed parses stored item texts back into JSON.
 */
#include "relay/memory_store.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "relay/fake_clock.hpp"

namespace quib::relay {
namespace {

using ::testing::ElementsAre;
using testing::FakeClock;

// Small limits make each refusal reachable within a few calls. The item and presence time to live
// keep the 60 s default.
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

class MemoryStoreTest : public ::testing::Test {
protected:
    FakeClock clock;
    MemoryStore store{clock, small_limits()};

    // Returns the seq, so a test can use it as a recv cursor.
    std::uint64_t send(const std::string& mailbox, const std::string& frame) {
        const auto result = store.send(mailbox, frame);
        EXPECT_EQ(result.refusal, Refusal::none);
        return result.seq;
    }
    static std::vector<std::string> texts(const RecvResult& result) {
        std::vector<std::string> out;
        for (const auto& held : result.frames) out.push_back(held.frame);
        return out;
    }
    static Json item(const std::string& group, const std::string& id) {
        return {{"groupId", group}, {"itemId", id}, {"kind", "text"}, {"ciphertext", "c-" + id}};
    }
    std::vector<Json> listed(const std::string& group) {
        std::vector<Json> out;
        for (const auto& text : store.list(group)) out.push_back(Json::parse(text));
        return out;
    }
};

// --- mailboxes ---------------------------------------------------------------

TEST_F(MemoryStoreTest, SeqIsPositiveAndRisesInPostingOrderAcrossInterleavedMailboxes) {
    // Mailboxes a and b share one counter, so their numbers interleave.
    const auto a1 = send("a", "1");
    const auto b1 = send("b", "1");
    const auto a2 = send("a", "2");
    const auto a3 = send("a", "3");
    EXPECT_GT(a1, 0u);
    EXPECT_LT(a1, a2);
    EXPECT_LT(a2, a3);
    EXPECT_GT(b1, 0u);
}

TEST_F(MemoryStoreTest, RecvReturnsFramesAboveAfterInOrderWithTheCursorNeverBelowAfter) {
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
    // The cursor stays at after whenever nothing newer is held, even when after is past every held
    // seq or the mailbox is unknown.
    const Case cases[] = {
        {"from zero: everything held", "m", 0, {"one", "two", "three"}, s3},
        {"from the middle", "m", s1, {"two", "three"}, s3},
        {"between two numbers", "m", s2 - 1, {"two", "three"}, s3},
        {"at the newest: nothing, cursor stays", "m", s3, {}, s3},
        {"beyond what is held: cursor stays at after", "m", s3 + 1000, {}, s3 + 1000},
        {"unknown mailbox", "other", 42, {}, 42},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = store.recv(c.mailbox, c.after);
        EXPECT_EQ(texts(result), c.frames);
        EXPECT_EQ(result.cursor, c.cursor);
    }
}

TEST_F(MemoryStoreTest, SeqNeverRepeatsAfterACloseOrARestartSoOldCursorsStillSeeNewFrames) {
    send("m", "before");
    // last is the highest seq handed out before the close.
    const auto last = send("m", "before too");
    store.close("m");
    const auto reopened = send("m", "after close");
    EXPECT_GT(reopened, last);
    EXPECT_THAT(texts(store.recv("m", last)), ElementsAre("after close"));

    // A fresh relay (a restart loses everything held) a moment later.
    clock.advance_ms(1);
    // Starts with last_seq_ at zero, so its first number comes only from the clock floor. That
    // floor is one millisecond later, times 1000, which is above every seq the first store gave
    // within its millisecond.
    MemoryStore restarted(clock, small_limits());
    const auto first = restarted.send("m", "after restart").seq;
    EXPECT_GT(first, reopened);
    EXPECT_THAT(texts(restarted.recv("m", reopened)), ElementsAre("after restart"));
}

TEST_F(MemoryStoreTest, CloseDropsTheFramesAndTellsTheListener) {
    std::vector<std::pair<std::string, MailboxChange>> changes;
    store.set_listener([&](const std::string& id, MailboxChange change) { changes.emplace_back(id, change); });
    send("m", "x");
    store.close("m");
    // A close of a mailbox that never existed is still reported as closed.
    store.close("never-used");
    EXPECT_TRUE(store.recv("m", 0).frames.empty());
    EXPECT_THAT(changes, ElementsAre(std::pair<std::string, MailboxChange>{"m", MailboxChange::posted},
                                     std::pair<std::string, MailboxChange>{"m", MailboxChange::closed},
                                     std::pair<std::string, MailboxChange>{"never-used", MailboxChange::closed}));
    // The single frame and the mailbox id are both uncharged after the close.
    EXPECT_EQ(store.held_bytes(), 0u);
}

TEST_F(MemoryStoreTest, FramesExpireAfterTheirTimeToLive) {
    send("m", "old");
    clock.advance_ms(5'000);
    send("m", "new");
    clock.advance_ms(4'999);
    EXPECT_THAT(texts(store.recv("m", 0)), ElementsAre("old", "new"));
    // Expiry is at expires_at <= now, so the frame is gone at exactly 10 000 ms.
    clock.advance_ms(1);  // the first frame is exactly 10 s old
    EXPECT_THAT(texts(store.recv("m", 0)), ElementsAre("new"));
    clock.advance_ms(5'000);
    // Nothing reads the mailbox before the sweep, so only the sweep can bring held_bytes to zero.
    store.sweep();
    EXPECT_TRUE(store.recv("m", 0).frames.empty());
    EXPECT_EQ(store.held_bytes(), 0u);
}

TEST_F(MemoryStoreTest, MailboxLimitsRefuseUntilSpaceIsFreed) {
    send("a", "1");
    send("a", "2");
    send("a", "3");
    // max_frames_per_mailbox is 3.
    EXPECT_EQ(store.send("a", "4").refusal, Refusal::mailbox_full);
    send("b", "1");
    // max_mailboxes is 2, and a and b are held.
    EXPECT_EQ(store.send("c", "1").refusal, Refusal::too_many_mailboxes);

    store.close("b");
    EXPECT_EQ(store.send("c", "1").refusal, Refusal::none);
    clock.advance_ms(10'000);  // every frame in "a" and "c" expires, unread
    // The map is at its limit, so this send sweeps away the expired, unread a and c and then fits.
    EXPECT_EQ(store.send("d", "1").refusal, Refusal::none);
    EXPECT_EQ(store.send("e", "1").refusal, Refusal::none);
    EXPECT_EQ(store.send("f", "1").refusal, Refusal::too_many_mailboxes);
}

TEST_F(MemoryStoreTest, MemoryBudgetRefusesAWriteThatWouldPassIt) {
    auto limits = small_limits();
    limits.max_bytes = 1000;
    MemoryStore tight(clock, limits);
    // The cost is 1200 + 64 plus the id cost 65, more than 1000.
    EXPECT_EQ(tight.send("m", std::string(1200, 'x')).refusal, Refusal::store_full);
    // 629 bytes charged.
    EXPECT_EQ(tight.send("m", std::string(500, 'x')).refusal, Refusal::none);
    // Another 564 would bring the total to 1193, over the budget.
    EXPECT_EQ(tight.send("m", std::string(500, 'x')).refusal, Refusal::store_full);
    auto big = item("g", "1");
    big["ciphertext"] = std::string(600, 'c');
    // The dumped item alone is over 600 bytes plus its overheads, and only 371 bytes are left.
    EXPECT_EQ(tight.put("g", big, "dev"), Refusal::store_full);
    tight.close("m");
    EXPECT_EQ(tight.held_bytes(), 0u);
    EXPECT_EQ(tight.send("m", std::string(500, 'x')).refusal, Refusal::none);
}

// --- presence ----------------------------------------------------------------

TEST_F(MemoryStoreTest, PresenceCountsPresentDevicesIncludingTheCaller) {
    EXPECT_EQ(store.presence("g", "A", true).on_count, 1u);
    // The on_count includes the caller itself.
    EXPECT_EQ(store.presence("g", "A", true).on_count, 1u);  // a renewal is not a second device
    EXPECT_EQ(store.presence("g", "B", true).on_count, 2u);
    EXPECT_EQ(store.presence("other", "C", true).on_count, 1u);
    // The count returned is what remains after the withdrawal.
    EXPECT_EQ(store.presence("g", "A", false).on_count, 1u);  // withdrawn: B is left
    EXPECT_EQ(store.presence("g", "B", false).on_count, 0u);
    EXPECT_EQ(store.presence("never-used", "A", false).on_count, 0u);
}

TEST_F(MemoryStoreTest, PresenceExpiresSixtySecondsAfterTheLastRenewal) {
    store.presence("g", "A", true);
    clock.advance_ms(30'000);
    store.presence("g", "B", true);
    clock.advance_ms(20'000);
    store.presence("g", "A", true);  // renewed at 50 s
    // Presence lasts presence_ttl_ms, 60 s by default, from the last renewal.
    clock.advance_ms(39'999);        // 89.999 s: B (from 30 s) has 1 ms left
    // A, B and the new C.
    EXPECT_EQ(store.presence("g", "C", true).on_count, 3u);
    clock.advance_ms(1);  // B's 60 s are up
    // B's expiry equals now, so it is pruned: A and C remain.
    EXPECT_EQ(store.presence("g", "C", true).on_count, 2u);
    clock.advance_ms(60'000);
    store.sweep();
    EXPECT_EQ(store.held_bytes(), 0u);
}

TEST_F(MemoryStoreTest, PresenceLimitsRefuseNewDevicesAndGroupsButRenewKnownOnes) {
    store.presence("g", "A", true);
    store.presence("g", "B", true);
    store.presence("g", "C", true);
    // max_devices_per_group is 3.
    EXPECT_EQ(store.presence("g", "D", true).refusal, Refusal::group_full);
    EXPECT_EQ(store.presence("g", "A", true).refusal, Refusal::none);
    store.presence("h", "A", true);
    // max_groups is 2, with g and h held.
    EXPECT_EQ(store.presence("i", "A", true).refusal, Refusal::too_many_groups);
}

// --- clipboard items ---------------------------------------------------------

TEST_F(MemoryStoreTest, PutAddsOriginAndTimesOverridingWhatThePutterSent) {
    auto sent = item("g", "1");
    sent["origin"] = "forged";
    sent["createdAt"] = 1;
    sent["expiresAt"] = 9'999'999'999'999;
    ASSERT_EQ(store.put("g", sent, "DEVICE-A"), Refusal::none);

    const auto now = clock.now_ms();
    auto expected = item("g", "1");
    expected["origin"] = "DEVICE-A";
    expected["createdAt"] = now;
    // The item time to live is the 60 s default from StoreLimits.
    expected["expiresAt"] = now + 60'000;
    EXPECT_THAT(listed("g"), ElementsAre(expected));
    EXPECT_TRUE(store.list("other").empty());
}

TEST_F(MemoryStoreTest, ItemsListInPutOrderAndVanishAtTheirExpiry) {
    store.put("g", item("g", "1"), "A");
    clock.advance_ms(30'000);
    store.put("g", item("g", "2"), "B");
    clock.advance_ms(29'999);
    auto items = listed("g");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]["itemId"], "1");
    EXPECT_EQ(items[1]["itemId"], "2");

    // Same boundary rule as frames: gone when now reaches expiresAt.
    clock.advance_ms(1);  // the first is exactly 60 s old: at its expiresAt
    items = listed("g");
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]["itemId"], "2");

    clock.advance_ms(30'000);
    store.sweep();
    EXPECT_TRUE(store.list("g").empty());
    EXPECT_EQ(store.held_bytes(), 0u);
}

TEST_F(MemoryStoreTest, AFullGroupGivesUpItsOldestItemAndGroupsAreCounted) {
    store.put("g", item("g", "1"), "A");
    store.put("g", item("g", "2"), "A");
    // max_items_per_group is 2, so this put drops item 1.
    store.put("g", item("g", "3"), "A");
    const auto items = listed("g");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]["itemId"], "2");
    EXPECT_EQ(items[1]["itemId"], "3");

    store.put("h", item("h", "1"), "A");
    // g and h fill max_groups; a new group is refused even though each group has room.
    EXPECT_EQ(store.put("i", item("i", "1"), "A"), Refusal::too_many_groups);
}

}  // namespace
}  // namespace quib::relay
