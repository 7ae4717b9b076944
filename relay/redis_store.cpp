/*
 * Implements the store on Redis through two RedisLinks: a command link that runs the scripts, and
 * a link subscribed to the prefix's "wake" channel, where sends and closes publish their notices.
 * Each operation passes its arguments to run(), which calls the script by SHA-1 and falls back to
 * the full text on NOSCRIPT. The reply is then parsed into the operation's result, and a nullptr,
 * an error or a malformed reply becomes Unavailable. A repeating timer publishes this instance's
 * random beat name through the command link and counts beats that are answered but never heard on
 * the subscription. After five such beats it restarts the subscription, and any change in the
 * subscription's state tells the listener that anything may have changed.
 */
#include "relay/redis_store.hpp"

#include <event2/event.h>
#include <hiredis/hiredis.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <random>
#include <utility>

#include "relay/redis_scripts.hpp"

namespace quib::relay_service {
namespace {

// Accepts only a whole unsigned decimal: "" or "12a" (trailing text), a sign, or a value over 64
// bits all give nullopt.
std::optional<std::uint64_t> number(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Takes a non-negative integer reply or a string of digits; the scripts return seq as a "%.0f"
// string. A nil, an error, an array or a negative integer gives nullopt.
std::optional<std::uint64_t> integer_of(const redisReply* reply) {
    if (reply == nullptr) return std::nullopt;
    if (reply->type == REDIS_REPLY_INTEGER && reply->integer >= 0) return static_cast<std::uint64_t>(reply->integer);
    if (reply->type == REDIS_REPLY_STRING) return number(std::string_view(reply->str, reply->len));
    return std::nullopt;
}

// Any code above store_full's value is treated as malformed. This relies on the enum order
// matching the script codes 0 to 5.
std::optional<Refusal> refusal_of(const redisReply* reply) {
    const auto code = integer_of(reply);
    if (!code || *code > static_cast<std::uint64_t>(Refusal::store_full)) return std::nullopt;
    return static_cast<Refusal>(*code);
}

bool is_array(const redisReply* reply) { return reply != nullptr && reply->type == REDIS_REPLY_ARRAY; }

// The caller must already know the reply is a string; str and len are read unchecked.
std::string text_of(const redisReply* reply) { return std::string(reply->str, reply->len); }

// Beats a subscription may miss in a row before it is taken for dead.
constexpr int kUnheardBeatsLimit = 5;

// "k" and a random name: tells this store's beats from other instances'.
std::string beat_name() {
    // Four 32-bit draws written as 8 hex digits each: "k" plus 32 hex digits.
    std::random_device random;
    std::string name = "k";
    for (int i = 0; i < 4; ++i) {
        char part[9];
        std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(random()));
        name += part;
    }
    return name;
}

// A script that fails is our fault, not the caller's: said here, answered as
// the store being unavailable. Redis's text names the script line, never the
// arguments.
void said(const redisReply* reply, const RedisLink::OnReply& on_reply) {
    // The logged text is capped at 300 bytes. The reply is still passed on, and every parser in
    // this file turns an error reply into Unavailable.
    if (reply != nullptr && reply->type == REDIS_REPLY_ERROR)
        std::fprintf(stderr, "quib-relay: store error: %.*s\n", static_cast<int>(std::min<std::size_t>(reply->len, 300)),
                     reply->str);
    on_reply(reply);
}

}  // namespace

RedisStore::RedisStore(event_base* loop, RedisAddress address, const Clock& clock, StoreLimits limits,
                       std::string prefix, int stall_limit_ms)
    : clock_(clock), limits_(limits), prefix_(std::move(prefix)) {
    // No events are given: readiness of the command link is read through up() instead.
    commands_ = std::make_unique<RedisLink>(loop, address, RedisLink::Events{}, stall_limit_ms);
    // Notices sent while this instance was not listening are lost: when the
    // subscription comes back or goes, every waiting receiver looks again.
    const auto anything_may_have_changed = [this] {
        unheard_beats_ = 0;
        notify({}, MailboxChange::any);
    };
    // The same channel kSend and kClose publish to, because run passes prefix_ as the scripts' P.
    wakes_ = std::make_unique<RedisLink>(loop, address, prefix_ + "wake",
                                         [this](std::string_view message) { heard(message); },
                                         RedisLink::Events{anything_may_have_changed, anything_may_have_changed});
    beat_ = beat_name();
    // fd -1 with EV_PERSIST: a pure timer that fires again every interval until freed.
    beat_timer_ = event_new(loop, -1, EV_PERSIST, &RedisStore::on_beat, this);
    // One fifth of the stall limit, at least 10 ms, so that five unheard beats take about one
    // stall limit. The default 5000 gives {1, 0}, 300 gives {0, 60000}, and 20 is raised to 10 ms.
    const int every_ms = std::max(stall_limit_ms / kUnheardBeatsLimit, 10);
    const timeval every{every_ms / 1000, (every_ms % 1000) * 1000};
    if (beat_timer_ != nullptr) event_add(beat_timer_, &every);
}

// The timer goes first so that no beat fires into a store being torn down, and the listener is
// cleared before the links are destroyed.
RedisStore::~RedisStore() {
    if (beat_timer_ != nullptr) event_free(beat_timer_);
    listener_ = nullptr;
    wakes_.reset();
    commands_.reset();
}

// Both links must be up: with the subscription down, held receivers would never be woken.
bool RedisStore::ready() const { return commands_->up() && wakes_->up(); }

void RedisStore::set_listener(MailboxListener listener) { listener_ = std::move(listener); }

void RedisStore::notify(const std::string& mailbox_id, MailboxChange change) {
    if (listener_) listener_(mailbox_id, change);
}

void RedisStore::on_beat(int, short, void* arg) { static_cast<RedisStore*>(arg)->beat(); }

// A subscription can die without a word (a network that drops packets, a
// Redis that lost the client): this store would then sleep through every
// send made elsewhere. Heard from only through its beats, it is made again.
void RedisStore::beat() {
    // While either link is down no beat is sent and the count restarts, so a reconnect is not
    // taken for silence. A silent command link is left to its own stall watch.
    if (!commands_->up() || !wakes_->up()) {
        unheard_beats_ = 0;
        return;
    }
    // Restarting the subscription ends it as if it were lost, so its down event, and later its up
    // event, reset the count and tell the listener.
    if (unheard_beats_ >= kUnheardBeatsLimit) {
        std::fputs("quib-relay: the wake-up subscription hears nothing; subscribing again\n", stderr);
        unheard_beats_ = 0;
        wakes_->restart();
        return;
    }
    // Only an integer reply (PUBLISH's subscriber count) counts the beat as sent. A nullptr from a
    // down or stalled link counts nothing, and hearing the beat resets the count to zero.
    commands_->command({"PUBLISH", prefix_ + "wake", beat_}, [this](const redisReply* reply) {
        // Redis has handed the beat to every subscriber before it answers.
        if (reply != nullptr && reply->type == REDIS_REPLY_INTEGER) ++unheard_beats_;
    });
}

void RedisStore::heard(std::string_view message) {
    // Beats of other instances carry other names. Starting with 'k', they match neither 'p' nor
    // 'c' below and are ignored.
    if (message == beat_) {
        unheard_beats_ = 0;
        return;
    }
    if (message.empty()) return;
    // The first character is the kind and the rest the mailbox: "pm" is a post to "m".
    const std::string mailbox_id(message.substr(1));
    if (message.front() == 'p') notify(mailbox_id, MailboxChange::posted);
    if (message.front() == 'c') notify(mailbox_id, MailboxChange::closed);
}

// Redis keeps scripts it has run by their SHA-1: sent by name, and in full
// only when it does not know the name (first use, or after a restart).
void RedisStore::run(const redis_scripts::Script& script, std::vector<std::string> args, RedisLink::OnReply on_reply) {
    // Shared so that the reply callback can keep the command and rewrite it into EVAL on NOSCRIPT.
    auto command = std::make_shared<std::vector<std::string>>();
    *command = {"EVALSHA", script.sha1, "0", prefix_, std::to_string(clock_.now_ms())};
    for (auto& arg : args) command->push_back(std::move(arg));
    commands_->command(*command, [this, &script, command, on_reply = std::move(on_reply)](const redisReply* reply) {
        // Only NOSCRIPT is retried, and only once. The retry reuses the same arguments, including
        // the same now, and whatever it answers goes straight to said.
        if (reply != nullptr && reply->type == REDIS_REPLY_ERROR &&
            std::string_view(reply->str, reply->len).starts_with("NOSCRIPT")) {
            (*command)[0] = "EVAL";
            (*command)[1] = script.text;
            // EVAL also registers the script, so later EVALSHA calls find it.
            return commands_->command(*command, [on_reply](const redisReply* full) { said(full, on_reply); });
        }
        said(reply, on_reply);
    });
}

void RedisStore::send(const std::string& mailbox_id, std::string frame, Done<SendResult> done) {
    run(redis_scripts::send(),
        {mailbox_id, std::move(frame), std::to_string(limits_.frame_ttl_ms), std::to_string(limits_.max_frames_per_mailbox),
         std::to_string(limits_.max_mailboxes), std::to_string(limits_.max_bytes)},
        [done = std::move(done)](const redisReply* reply) {
            // The reply is {refusal, seq}; on a refusal seq is the string "0", which parses to 0.
            if (!is_array(reply) || reply->elements != 2) return done(Unavailable{});
            const auto refusal = refusal_of(reply->element[0]);
            const auto seq = integer_of(reply->element[1]);
            if (!refusal || !seq) return done(Unavailable{});
            done(SendResult{*refusal, *seq});
        });
}

void RedisStore::recv(const std::string& mailbox_id, std::uint64_t after, Done<RecvResult> done) {
    run(redis_scripts::recv(), {mailbox_id, std::to_string(after)}, [after, done = std::move(done)](const redisReply* reply) {
        // Pairs of seq and frame; an odd count is malformed.
        if (!is_array(reply) || reply->elements % 2 != 0) return done(Unavailable{});
        RecvResult result;
        // With no frames the cursor stays at after, so the next call asks the same; otherwise it
        // is the last seq, the highest since the frames come in ascending order.
        result.cursor = after;
        for (std::size_t i = 0; i + 1 < reply->elements; i += 2) {
            const auto seq = integer_of(reply->element[i]);
            if (!seq || reply->element[i + 1]->type != REDIS_REPLY_STRING) return done(Unavailable{});
            result.frames.push_back({*seq, text_of(reply->element[i + 1])});
        }
        if (!result.frames.empty()) result.cursor = result.frames.back().seq;
        done(std::move(result));
    });
}

void RedisStore::close(const std::string& mailbox_id, Done<Closed> done) {
    run(redis_scripts::close(), {mailbox_id}, [done = std::move(done)](const redisReply* reply) {
        // kClose answers 0; anything but an error or nullptr counts as closed.
        if (reply == nullptr || reply->type == REDIS_REPLY_ERROR) return done(Unavailable{});
        done(Closed{});
    });
}

void RedisStore::presence(const std::string& group_id, const std::string& device, bool on, Done<PresenceResult> done) {
    run(redis_scripts::presence(),
        {group_id, device, on ? "1" : "0", std::to_string(limits_.presence_ttl_ms), std::to_string(limits_.max_groups),
         std::to_string(limits_.max_devices_per_group), std::to_string(limits_.max_bytes)},
        [done = std::move(done)](const redisReply* reply) {
            if (!is_array(reply) || reply->elements != 2) return done(Unavailable{});
            const auto refusal = refusal_of(reply->element[0]);
            const auto count = integer_of(reply->element[1]);
            if (!refusal || !count) return done(Unavailable{});
            done(PresenceResult{*refusal, *count});
        });
}

void RedisStore::put(const std::string& group_id, Json item, const std::string& origin, Done<Refusal> done) {
    // One reading of the clock for both stamps: with now 1000 and item_ttl_ms 60000, expiresAt is
    // 61000, and the script stores the item as "61000:{...}". The script gets its own now from a
    // separate reading in run.
    const auto now = clock_.now_ms();
    const auto expires_at = now + limits_.item_ttl_ms;
    // Added before dump, so every listed text carries who put the item and when.
    item["origin"] = origin;
    item["createdAt"] = now;
    item["expiresAt"] = expires_at;
    run(redis_scripts::put(),
        {group_id, item.dump(), std::to_string(expires_at), std::to_string(limits_.max_items_per_group),
         std::to_string(limits_.max_groups), std::to_string(limits_.max_bytes)},
        [done = std::move(done)](const redisReply* reply) {
            // kPut answers a bare integer, not an array.
            const auto refusal = refusal_of(reply);
            if (!refusal) return done(Unavailable{});
            done(*refusal);
        });
}

void RedisStore::list(const std::string& group_id, Done<std::vector<std::string>> done) {
    run(redis_scripts::list(), {group_id}, [done = std::move(done)](const redisReply* reply) {
        if (!is_array(reply)) return done(Unavailable{});
        std::vector<std::string> texts;
        for (std::size_t i = 0; i < reply->elements; ++i) {
            if (reply->element[i]->type != REDIS_REPLY_STRING) return done(Unavailable{});
            texts.push_back(text_of(reply->element[i]));
        }
        done(std::move(texts));
    });
}

void RedisStore::admit(const std::string& device, std::uint32_t per_second, Done<bool> done) {
    run(redis_scripts::admit(), {device, std::to_string(per_second)}, [done = std::move(done)](const redisReply* reply) {
        // The script answers 1 or 0; any other non-negative integer counts as refused.
        const auto allowed = integer_of(reply);
        if (!allowed) return done(Unavailable{});
        done(*allowed == 1);
    });
}

void RedisStore::sweep() {
    // The result is dropped; a failing sweep is still logged by said.
    run(redis_scripts::sweep(), {}, [](const redisReply*) {});
}

}  // namespace quib::relay_service
