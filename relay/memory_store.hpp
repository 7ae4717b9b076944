#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>

#include "relay/clock.hpp"
#include "relay/rate_limiter.hpp"
#include "relay/relay_store.hpp"

namespace quib::relay_service {

struct StoreLimits {
    std::int64_t frame_ttl_ms = 15 * 60 * 1000;  // frames older than the devices' envelope window are useless
    std::size_t max_frames_per_mailbox = 256;
    std::size_t max_mailboxes = 10'000;
    std::int64_t item_ttl_ms = 60 * 1000;        // callers rely on this value
    std::size_t max_items_per_group = 32;
    std::size_t max_groups = 10'000;
    std::size_t max_devices_per_group = 64;
    std::int64_t presence_ttl_ms = 60 * 1000;
    std::size_t max_bytes = std::size_t{512} << 20;  // frames, items, presence and their ids together
};

// The embedded store: everything in this process's memory, single-threaded
// (the server calls it from its event loop only).
class MemoryStore final : public RelayStore {
public:
    MemoryStore(const Clock& clock, StoreLimits limits);

    void set_listener(MailboxListener listener) override;
    bool reachable() const override { return true; }
    void send(const std::string& mailbox_id, std::string frame, Done<SendResult> done) override;
    void recv(const std::string& mailbox_id, std::uint64_t after, Done<RecvResult> done) override;
    void close(const std::string& mailbox_id, Done<Closed> done) override;
    void presence(const std::string& group_id, const std::string& device, bool on, Done<PresenceResult> done) override;
    void put(const std::string& group_id, Json item, const std::string& origin, Done<Refusal> done) override;
    void list(const std::string& group_id, Done<std::vector<std::string>> done) override;
    void admit(const std::string& device, std::uint32_t per_second, Done<bool> done) override;
    void sweep() override;

    // The same calls answered directly: nothing here waits on anything.
    SendResult send(const std::string& mailbox_id, std::string frame);
    RecvResult recv(const std::string& mailbox_id, std::uint64_t after);
    void close(const std::string& mailbox_id);
    PresenceResult presence(const std::string& group_id, const std::string& device, bool on);
    Refusal put(const std::string& group_id, Json item, const std::string& origin);
    std::vector<std::string> list(const std::string& group_id);

    // Bytes charged against the memory budget right now.
    std::size_t held_bytes() const { return bytes_; }

private:
    struct HeldFrame {
        std::uint64_t seq;
        std::int64_t expires_at;
        std::string frame;
    };
    struct Mailbox {
        std::deque<HeldFrame> frames;  // rising seq, and so rising expiry
    };
    struct HeldItem {
        std::int64_t expires_at;
        std::string text;
    };
    struct Group {
        std::unordered_map<std::string, std::int64_t> present;  // device -> presence expiry
        std::deque<HeldItem> items;                             // put order, and so rising expiry
    };

    // Drops what has expired; an emptied mailbox or group is erased and false returned.
    bool prune(std::unordered_map<std::string, Mailbox>::iterator it, std::int64_t now);
    bool prune(std::unordered_map<std::string, Group>::iterator it, std::int64_t now);
    void erase(std::unordered_map<std::string, Mailbox>::iterator it);
    void erase(std::unordered_map<std::string, Group>::iterator it);
    bool fits(std::size_t more) const { return more <= limits_.max_bytes && bytes_ <= limits_.max_bytes - more; }
    template <typename Map>
    bool room_for_one_more(const Map& map, std::size_t limit);
    bool room_for_bytes(std::size_t more);
    std::uint64_t next_seq(std::int64_t now);
    void notify(const std::string& mailbox_id, MailboxChange change);

    const Clock& clock_;
    StoreLimits limits_;
    MailboxListener listener_;
    std::unordered_map<std::string, Mailbox> mailboxes_;
    std::unordered_map<std::string, Group> groups_;
    std::uint64_t last_seq_ = 0;
    std::size_t bytes_ = 0;
    std::unique_ptr<RateLimiter> limiter_;  // made for the rate asked for
    std::uint32_t limiter_rate_ = 0;
};

}  // namespace quib::relay_service
