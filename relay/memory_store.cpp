/*
 * Keeps the relay's mailboxes of sequenced frames and its clipboard groups of presence entries and
 * items in process memory. Every entry expires by time, and every held byte is charged against one
 * budget. Each direct call reads the clock and prunes the mailbox or group it touches. It then
 * checks count and byte limits, sweeping everything expired before it refuses, and only then
 * changes state and adds the cost to bytes_. Every cost added on a write is taken off again, by
 * the same cost functions, when the entry expires, is replaced or is erased. The callback
 * overrides run the direct call and hand its result to done at once.
 */
#include "relay/memory_store.hpp"

#include <algorithm>
#include <utility>

namespace quib::relay_service {
namespace {

// A rough charge for the bookkeeping around each held entry, so that many tiny
// entries cannot slip past the budget.
constexpr std::size_t kEntryOverhead = 64;

// Example: a 5-byte frame is charged 69. Clipboard items are charged with this same function,
// applied to their dumped JSON text.
std::size_t frame_cost(const std::string& frame) { return frame.size() + kEntryOverhead; }
// Used for mailbox ids, group ids and device names alike.
std::size_t id_cost(const std::string& id) { return id.size() + kEntryOverhead; }

}  // namespace

// The clock is kept by reference, so it must outlive the store.
MemoryStore::MemoryStore(const Clock& clock, StoreLimits limits) : clock_(clock), limits_(limits) {}

// An empty listener is allowed; notify then does nothing.
void MemoryStore::set_listener(MailboxListener listener) { listener_ = std::move(listener); }

void MemoryStore::send(const std::string& mailbox_id, std::string frame, Done<SendResult> done) {
    done(send(mailbox_id, std::move(frame)));
}
void MemoryStore::recv(const std::string& mailbox_id, std::uint64_t after, Done<RecvResult> done) {
    done(recv(mailbox_id, after));
}
// Answers Closed whether or not the mailbox existed.
void MemoryStore::close(const std::string& mailbox_id, Done<Closed> done) {
    close(mailbox_id);
    done(Closed{});
}
void MemoryStore::presence(const std::string& group_id, const std::string& device, bool on,
                           Done<PresenceResult> done) {
    done(presence(group_id, device, on));
}
void MemoryStore::put(const std::string& group_id, Json item, const std::string& origin, Done<Refusal> done) {
    done(put(group_id, std::move(item), origin));
}
void MemoryStore::list(const std::string& group_id, Done<std::vector<std::string>> done) { done(list(group_id)); }

void MemoryStore::admit(const std::string& device, std::uint32_t per_second, Done<bool> done) {
    // The limiter is rebuilt whenever the asked rate differs from the last one, which drops all
    // per-device state it held. For example, alternating calls at 2 and 5 per second start a fresh
    // limiter on every call.
    if (!limiter_ || limiter_rate_ != per_second) {
        limiter_ = std::make_unique<RateLimiter>(clock_, per_second);
        limiter_rate_ = per_second;
    }
    done(limiter_->allow(device));
}

// Called only after the change is already made, so a listener that reads the store sees the new
// state.
void MemoryStore::notify(const std::string& mailbox_id, MailboxChange change) {
    if (listener_) listener_(mailbox_id, change);
}

// Sequence numbers come from one counter for the whole relay and never fall
// below the clock in milliseconds times 1000. So a number is never handed out
// twice, not after a close and not after a restart of the relay: a receiver
// that still holds a cursor from before always sees the frames posted since.
// (Times 1000 keeps the numbers below 2^53 for centuries, so JSON readers that
// use doubles read them exactly.)
std::uint64_t MemoryStore::next_seq(std::int64_t now) {
    // Example: with now = 5000 the floor is 5'000'000. If last_seq_ is already 5'000'000, the
    // result is 5'000'001. A clock at or below zero gives floor 0, and the numbers simply count
    // up.
    const std::uint64_t floor = now > 0 ? static_cast<std::uint64_t>(now) * 1000 : 0;
    last_seq_ = std::max(last_seq_ + 1, floor);
    return last_seq_;
}

// Frames are in rising expiry, so stopping at the first unexpired one is enough. When false is
// returned the mailbox has been erased and it is no longer valid.
bool MemoryStore::prune(std::unordered_map<std::string, Mailbox>::iterator it, std::int64_t now) {
    auto& frames = it->second.frames;
    while (!frames.empty() && frames.front().expires_at <= now) {
        bytes_ -= frame_cost(frames.front().frame);
        frames.pop_front();
    }
    if (!frames.empty()) return true;
    erase(it);
    return false;
}

bool MemoryStore::prune(std::unordered_map<std::string, Group>::iterator it, std::int64_t now) {
    auto& group = it->second;
    while (!group.items.empty() && group.items.front().expires_at <= now) {
        bytes_ -= frame_cost(group.items.front().text);
        group.items.pop_front();
    }
    // Presence entries have no order, so the whole map is scanned.
    std::erase_if(group.present, [&](const auto& entry) {
        if (entry.second > now) return false;
        bytes_ -= id_cost(entry.first);
        return true;
    });
    // A group survives while it holds either items or present devices.
    if (!group.items.empty() || !group.present.empty()) return true;
    erase(it);
    return false;
}

void MemoryStore::erase(std::unordered_map<std::string, Mailbox>::iterator it) {
    // Takes off everything still held plus the id cost, which together are exactly what send
    // charged.
    for (const auto& held : it->second.frames) bytes_ -= frame_cost(held.frame);
    bytes_ -= id_cost(it->first);
    mailboxes_.erase(it);
}

void MemoryStore::erase(std::unordered_map<std::string, Group>::iterator it) {
    for (const auto& item : it->second.items) bytes_ -= frame_cost(item.text);
    for (const auto& entry : it->second.present) bytes_ -= id_cost(entry.first);
    bytes_ -= id_cost(it->first);
    groups_.erase(it);
}

// At a limit, expired entries that no read has touched yet still count;
// sweeping them first means only what is really held can refuse a write.
// (Sweeping never drops the entry a caller has just pruned and holds: what
// is left in it has not expired.)
template <typename Map>
bool MemoryStore::room_for_one_more(const Map& map, std::size_t limit) {
    // The sweep runs only when the map is at its limit, so the usual write costs no full scan.
    if (map.size() < limit) return true;
    sweep();
    return map.size() < limit;
}

bool MemoryStore::room_for_bytes(std::size_t more) {
    // Same pattern as room_for_one_more: sweep only when the budget would otherwise refuse.
    if (fits(more)) return true;
    sweep();
    return fits(more);
}

SendResult MemoryStore::send(const std::string& mailbox_id, std::string frame) {
    const auto now = clock_.now_ms();
    auto it = mailboxes_.find(mailbox_id);
    // A mailbox whose frames have all expired is erased here and then treated as new. It is
    // counted against max_mailboxes and charged its id again.
    if (it != mailboxes_.end() && !prune(it, now)) it = mailboxes_.end();

    std::size_t cost = frame_cost(frame);
    if (it == mailboxes_.end()) {
        // All refusals come before anything is created, so a refused send leaves the store and
        // bytes_ unchanged.
        if (!room_for_one_more(mailboxes_, limits_.max_mailboxes)) return {Refusal::too_many_mailboxes, 0};
        // Example: the first 500-byte frame into "m" costs 564 + 65 = 629.
        cost += id_cost(mailbox_id);
    } else if (it->second.frames.size() >= limits_.max_frames_per_mailbox) {
        return {Refusal::mailbox_full, 0};
    }
    if (!room_for_bytes(cost)) return {Refusal::store_full, 0};

    if (it == mailboxes_.end()) it = mailboxes_.try_emplace(mailbox_id).first;
    // The shared counter gives a seq above every seq already in this deque. This keeps the order
    // that upper_bound in recv depends on.
    const auto seq = next_seq(now);
    it->second.frames.push_back({seq, now + limits_.frame_ttl_ms, std::move(frame)});
    bytes_ += cost;
    notify(mailbox_id, MailboxChange::posted);
    return {Refusal::none, seq};
}

RecvResult MemoryStore::recv(const std::string& mailbox_id, std::uint64_t after) {
    RecvResult result;
    // When there is nothing newer, the cursor echoes after back.
    result.cursor = after;
    auto it = mailboxes_.find(mailbox_id);
    if (it == mailboxes_.end() || !prune(it, clock_.now_ms())) return result;

    const auto& frames = it->second.frames;
    // Finds the first frame with seq greater than after. Example: held seqs 10, 11, 12 with after
    // = 11 return only 12, and the cursor becomes 12.
    auto first = std::upper_bound(frames.begin(), frames.end(), after,
                                  [](std::uint64_t value, const HeldFrame& held) { return value < held.seq; });
    for (auto held = first; held != frames.end(); ++held) result.frames.push_back({held->seq, held->frame});
    if (!result.frames.empty()) result.cursor = result.frames.back().seq;
    return result;
}

void MemoryStore::close(const std::string& mailbox_id) {
    auto it = mailboxes_.find(mailbox_id);
    if (it != mailboxes_.end()) erase(it);
    // The listener is told even when nothing was held.
    notify(mailbox_id, MailboxChange::closed);
}

PresenceResult MemoryStore::presence(const std::string& group_id, const std::string& device, bool on) {
    const auto now = clock_.now_ms();
    auto it = groups_.find(group_id);
    if (it != groups_.end() && !prune(it, now)) it = groups_.end();

    if (!on) {
        // Withdrawing from an unknown or fully expired group is not refused; it reports zero
        // devices.
        if (it == groups_.end()) return {Refusal::none, 0};
        auto& present = it->second.present;
        if (auto entry = present.find(device); entry != present.end()) {
            bytes_ -= id_cost(entry->first);
            present.erase(entry);
        }
        // The count is read first because the prune below may erase the group and invalidate it.
        const auto count = present.size();
        // The group was already pruned with this same now, so this prune can only erase a group
        // the withdrawal left empty.
        prune(it, now);  // erases the group when nothing is left in it
        return {Refusal::none, count};
    }

    std::size_t cost = 0;
    if (it == groups_.end()) {
        if (!room_for_one_more(groups_, limits_.max_groups)) return {Refusal::too_many_groups, 0};
        cost += id_cost(group_id);
    }
    // Renewing a known device adds no cost and is never refused as group_full.
    const bool known = it != groups_.end() && it->second.present.contains(device);
    if (!known) {
        if (it != groups_.end() && it->second.present.size() >= limits_.max_devices_per_group)
            return {Refusal::group_full, 0};
        cost += id_cost(device);
    }
    if (!room_for_bytes(cost)) return {Refusal::store_full, 0};

    if (it == groups_.end()) it = groups_.try_emplace(group_id).first;
    // For a known device only the expiry moves.
    it->second.present[device] = now + limits_.presence_ttl_ms;
    bytes_ += cost;
    return {Refusal::none, it->second.present.size()};
}

Refusal MemoryStore::put(const std::string& group_id, Json item, const std::string& origin) {
    const auto now = clock_.now_ms();
    auto it = groups_.find(group_id);
    if (it != groups_.end() && !prune(it, now)) it = groups_.end();
    // too_many_groups is decided before the item is stamped or dumped.
    if (it == groups_.end() && !room_for_one_more(groups_, limits_.max_groups)) return Refusal::too_many_groups;

    const auto expires_at = now + limits_.item_ttl_ms;
    // These three keys overwrite anything the putter sent under the same names.
    item["origin"] = origin;
    item["createdAt"] = now;
    item["expiresAt"] = expires_at;
    auto text = item.dump();

    // A full group gives up its oldest item: on a clipboard the newest copy is
    // the one that matters.
    std::size_t freed = 0;
    // Names the cost of the oldest item that will be dropped, so only the difference is checked
    // against the budget. Example: a full group whose oldest item costs 200 and a new item costing
    // 180 needs no extra room.
    if (it != groups_.end() && it->second.items.size() >= limits_.max_items_per_group)
        freed = frame_cost(it->second.items.front().text);
    const std::size_t cost = frame_cost(text) + (it == groups_.end() ? id_cost(group_id) : 0);
    // The cost > freed test keeps the unsigned subtraction from wrapping.
    if (!room_for_bytes(cost > freed ? cost - freed : 0)) return Refusal::store_full;

    if (it == groups_.end()) {
        it = groups_.try_emplace(group_id).first;
    } else if (freed > 0) {
        it->second.items.pop_front();
    }
    it->second.items.push_back({expires_at, std::move(text)});
    // Applies the net change in one step, matching the pop and push above.
    bytes_ = bytes_ - freed + cost;
    return Refusal::none;
}

std::vector<std::string> MemoryStore::list(const std::string& group_id) {
    std::vector<std::string> texts;
    auto it = groups_.find(group_id);
    if (it == groups_.end() || !prune(it, clock_.now_ms())) return texts;
    for (const auto& item : it->second.items) texts.push_back(item.text);
    return texts;
}

void MemoryStore::sweep() {
    // Gives the limiter its own chance to drop stale state.
    if (limiter_) limiter_->prune();
    const auto now = clock_.now_ms();
    for (auto it = mailboxes_.begin(); it != mailboxes_.end();) {
        // next is taken before prune because prune may erase it.
        auto next = std::next(it);
        prune(it, now);
        it = next;
    }
    for (auto it = groups_.begin(); it != groups_.end();) {
        auto next = std::next(it);
        prune(it, now);
        it = next;
    }
}

}  // namespace quib::relay_service
