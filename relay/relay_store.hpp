#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "core/common/json.hpp"

namespace quib::relay_service {

// What the relay keeps: frames in mailboxes, presence and clipboard items per
// group. The HTTP layer talks only to this interface, so a store shared by
// several relay instances can replace the embedded one.

struct StoredFrame {
    std::uint64_t seq = 0;
    std::string frame;

    bool operator==(const StoredFrame&) const = default;
};

// Why a write was turned down; each becomes a 429 with its own short text.
enum class Refusal {
    none,
    mailbox_full,        // the mailbox holds as many frames as it may
    too_many_mailboxes,  // a new mailbox would pass the mailbox count
    group_full,          // a new device would pass the present-device count of the group
    too_many_groups,     // a new group would pass the group count
    store_full,          // the write would pass the memory budget
};

struct SendResult {
    Refusal refusal = Refusal::none;
    std::uint64_t seq = 0;
};

struct RecvResult {
    std::vector<StoredFrame> frames;  // rising seq
    std::uint64_t cursor = 0;         // the highest seq returned, else the caller's `after`
};

struct PresenceResult {
    Refusal refusal = Refusal::none;
    std::uint64_t on_count = 0;
};

// `any`: the store cannot tell what changed (its notices were cut off for a
// while), so every waiting receiver should look again; the id is empty.
enum class MailboxChange { posted, closed, any };

// Told after a frame was added to a mailbox or the mailbox was closed, so
// that receivers waiting on it can be answered. A shared store calls it for
// changes made through any instance.
using MailboxListener = std::function<void(const std::string& mailbox_id, MailboxChange change)>;

// The store itself could not be reached; the caller should retry later.
struct Unavailable {
    bool operator==(const Unavailable&) const = default;
};
struct Closed {
    bool operator==(const Closed&) const = default;
};

template <typename T>
using Outcome = std::variant<T, Unavailable>;
// Called once with the outcome: at once by a store in this process, later
// from the event loop by a store across the network.
template <typename T>
using Done = std::function<void(Outcome<T>)>;

class RelayStore {
public:
    virtual ~RelayStore() = default;

    virtual void set_listener(MailboxListener listener) = 0;
    // Calls can be served now (a store across the network is connected).
    virtual bool reachable() const = 0;

    virtual void send(const std::string& mailbox_id, std::string frame, Done<SendResult> done) = 0;
    // Frames with seq above `after`, from every poster, in seq order.
    virtual void recv(const std::string& mailbox_id, std::uint64_t after, Done<RecvResult> done) = 0;
    // Drops the mailbox and its frames.
    virtual void close(const std::string& mailbox_id, Done<Closed> done) = 0;

    // Marks (on) or withdraws (off) the device in the group; answers how many
    // devices are present, the caller included when on.
    virtual void presence(const std::string& group_id, const std::string& device, bool on,
                          Done<PresenceResult> done) = 0;
    // Stores an item object under its group, adding `origin`, `createdAt` and
    // `expiresAt`; replaces any such members the putter sent.
    virtual void put(const std::string& group_id, Json item, const std::string& origin, Done<Refusal> done) = 0;
    // The group's unexpired items in the order they were put, each as compact JSON text.
    virtual void list(const std::string& group_id, Done<std::vector<std::string>> done) = 0;

    // Takes one request from the device's allowance of `per_second` requests
    // per second (a token bucket); false when it is used up. Kept here so
    // that instances sharing a store share the allowance.
    virtual void admit(const std::string& device, std::uint32_t per_second, Done<bool> done) = 0;

    // Drops everything past its expiry.
    virtual void sweep() = 0;
};

}  // namespace quib::relay_service
