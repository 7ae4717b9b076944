#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "relay/clock.hpp"
#include "relay/memory_store.hpp"
#include "relay/redis_link.hpp"
#include "relay/redis_scripts.hpp"
#include "relay/relay_store.hpp"

struct event;
struct event_base;

namespace quib::relay_service {

// The store on Redis, shared by every relay instance pointed at the same
// Redis: each call is one Lua script, so limits hold across instances, and
// changes reach every instance's listener through one subscription each.
// Calls are answered from the event loop; while Redis cannot be reached they
// are answered Unavailable at once, and the links come back by themselves.
class RedisStore final : public RelayStore {
public:
    // `prefix` starts every key and the wake-up channel (tests keep apart by
    // it); a call Redis has not answered within `stall_limit_ms` is answered
    // Unavailable and the connection made again.
    RedisStore(event_base* loop, RedisAddress address, const Clock& clock, StoreLimits limits,
               std::string prefix = "quib:", int stall_limit_ms = 5000);
    ~RedisStore() override;

    // Both connections are up: commands can be served and changes are heard.
    bool ready() const;

    void set_listener(MailboxListener listener) override;
    bool reachable() const override { return ready(); }
    void send(const std::string& mailbox_id, std::string frame, Done<SendResult> done) override;
    void recv(const std::string& mailbox_id, std::uint64_t after, Done<RecvResult> done) override;
    void close(const std::string& mailbox_id, Done<Closed> done) override;
    void presence(const std::string& group_id, const std::string& device, bool on, Done<PresenceResult> done) override;
    void put(const std::string& group_id, Json item, const std::string& origin, Done<Refusal> done) override;
    void list(const std::string& group_id, Done<std::vector<std::string>> done) override;
    void admit(const std::string& device, std::uint32_t per_second, Done<bool> done) override;
    void sweep() override;

private:
    static void on_beat(int, short, void* arg);
    void beat();
    void run(const redis_scripts::Script& script, std::vector<std::string> args, RedisLink::OnReply on_reply);
    void heard(std::string_view message);
    void notify(const std::string& mailbox_id, MailboxChange change);

    const Clock& clock_;
    StoreLimits limits_;
    std::string prefix_;
    MailboxListener listener_;
    std::unique_ptr<RedisLink> commands_;
    std::unique_ptr<RedisLink> wakes_;
    // The subscription's keep-alive: this store publishes a beat of its own
    // on the wake-up channel now and then and must hear it back; beats Redis
    // took but the subscription never delivered mean a dead subscription.
    std::string beat_;
    int unheard_beats_ = 0;
    event* beat_timer_ = nullptr;
};

}  // namespace quib::relay_service
