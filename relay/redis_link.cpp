/*
 * Keeps an asynchronous hiredis connection on a libevent loop and reconnects by itself with a
 * doubling backoff. The first constructor makes a command link watched for stalls; the second,
 * given a channel, subscribes and passes each published message to on_message. connect attaches a
 * context, on_connect and connected select the DB and then either subscribe or mark the link up,
 * and losses from on_connect, on_disconnect or restart go through lost and retry_later to
 * on_retry. command counts each outstanding reply in owed_, and on_watch restarts the connection
 * once replies have been owed with no reply for about stall_limit_ms. context_ is cleared whenever
 * hiredis frees the context, so later calls see that no connection exists.
 */
#include "relay/redis_link.hpp"

#include <event2/event.h>
#include <hiredis/adapters/libevent.h>
#include <hiredis/async.h>
#include <hiredis/hiredis.h>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace quib::relay_service {
namespace {

// The backoff runs 50, 100, 200, 400, 800 ms, then stays at 1000 ms.
constexpr int kFirstBackoffMs = 50;
constexpr int kMaxBackoffMs = 1000;
constexpr int kWatchTurns = 5;  // the stall watch looks this many times per limit

// data is set to the RedisLink in connect, before any callback can fire.
RedisLink* link_of(const redisAsyncContext* context) { return static_cast<RedisLink*>(context->data); }

}  // namespace

// Delegates with an empty channel and no handler, which makes this a command link. For a stall
// limit of 5000 ms the watch fires every 1000 ms; limits below 5 ms give a 1 ms tick.
RedisLink::RedisLink(event_base* loop, RedisAddress address, Events events, int stall_limit_ms)
    : RedisLink(loop, std::move(address), std::string(), nullptr, std::move(events)) {
    stall_limit_ms_ = stall_limit_ms;
    watch_timer_ = event_new(loop_, -1, EV_PERSIST, &RedisLink::on_watch, this);
    const int every_ms = std::max(stall_limit_ms_ / kWatchTurns, 1);
    const timeval every{every_ms / 1000, (every_ms % 1000) * 1000};
    if (watch_timer_ != nullptr) event_add(watch_timer_, &every);
}

RedisLink::RedisLink(event_base* loop, RedisAddress address, std::string channel, OnMessage on_message, Events events)
    : loop_(loop),
      address_(std::move(address)),
      channel_(std::move(channel)),
      on_message_(std::move(on_message)),
      events_(std::move(events)) {
    retry_timer_ = evtimer_new(loop_, &RedisLink::on_retry, this);
    connect();
}

// closing_ is set first so that on_disconnect, run from inside redisAsyncFree, neither calls lost
// nor schedules a retry.
RedisLink::~RedisLink() {
    closing_ = true;
    // Pending commands are answered with nullptr from inside the free.
    if (context_ != nullptr) redisAsyncFree(context_);
    if (retry_timer_ != nullptr) event_free(retry_timer_);
    if (watch_timer_ != nullptr) event_free(watch_timer_);
}

void RedisLink::connect() {
    context_ = redisAsyncConnect(address_.host.c_str(), address_.port);
    if (context_ == nullptr) return retry_later();
    if (context_->err != 0) {
        redisAsyncFree(context_);
        context_ = nullptr;
        return retry_later();
    }
    context_->data = this;
    if (redisLibeventAttach(context_, loop_) != REDIS_OK) {
        redisAsyncFree(context_);
        context_ = nullptr;
        return retry_later();
    }
    redisAsyncSetConnectCallback(context_, &RedisLink::on_connect);
    redisAsyncSetDisconnectCallback(context_, &RedisLink::on_disconnect);
}

void RedisLink::retry_later() {
    if (closing_ || retry_timer_ == nullptr) return;
    // Each failed attempt doubles the pause up to kMaxBackoffMs; connected and the subscribe
    // confirmation reset it to 0.
    backoff_ms_ = backoff_ms_ == 0 ? kFirstBackoffMs : std::min(backoff_ms_ * 2, kMaxBackoffMs);
    const timeval pause{backoff_ms_ / 1000, (backoff_ms_ % 1000) * 1000};
    evtimer_add(retry_timer_, &pause);
}

void RedisLink::on_retry(int, short, void* arg) {
    auto* self = static_cast<RedisLink*>(arg);
    // Skips the attempt when a context already exists, so only one connection is held at a time.
    if (self->context_ == nullptr) self->connect();
}

void RedisLink::on_connect(const redisAsyncContext* context, int status) {
    auto* self = link_of(context);
    if (status != REDIS_OK) {
        // hiredis frees the context after this call.
        self->context_ = nullptr;
        return self->retry_later();
    }
    self->connected();
}

void RedisLink::connected() {
    // SELECT is queued before SUBSCRIBE and before the link is marked up; its reply is discarded.
    if (address_.db != 0) send({"SELECT", std::to_string(address_.db)}, nullptr, nullptr);
    if (!channel_.empty()) {
        // Up once Redis confirms the subscription.
        send({"SUBSCRIBE", channel_}, &RedisLink::on_subscription, this);
        return;
    }
    // A successful connect resets the backoff, so the next loss begins again at 50 ms.
    backoff_ms_ = 0;
    up_ = true;
    if (events_.up) events_.up();
}

void RedisLink::on_disconnect(const redisAsyncContext* context, int) {
    auto* self = link_of(context);
    self->context_ = nullptr;  // hiredis frees it after this call
    if (self->closing_) return;
    self->lost();
}

void RedisLink::lost() {
    const bool was_up = up_;
    up_ = false;
    retry_later();
    // down is reported only on a change from up, so a run of failed connects does not report down
    // each time.
    if (was_up && events_.down) events_.down();
}

void RedisLink::send(const std::vector<std::string>& args, void (*callback)(redisAsyncContext*, void*, void*),
                     void* data) {
    std::vector<const char*> argv;
    std::vector<std::size_t> lengths;
    for (const auto& arg : args) {
        argv.push_back(arg.data());
        lengths.push_back(arg.size());
    }
    // If the command cannot be queued, the callback runs at once with a null reply, so a Pending
    // is still freed and the caller still gets an answer.
    if (redisAsyncCommandArgv(context_, callback, data, static_cast<int>(argv.size()), argv.data(), lengths.data()) !=
        REDIS_OK) {
        if (callback != nullptr) callback(context_, nullptr, data);
    }
}

struct RedisLink::Pending {
    RedisLink* link;
    OnReply on_reply;
};

void RedisLink::command(const std::vector<std::string>& args, OnReply on_reply) {
    // Answers at once with nullptr when the link is down, when there is no context, or on a
    // subscriber link, which carries no commands.
    if (!up_ || context_ == nullptr || !channel_.empty()) return on_reply(nullptr);
    // The first owed reply restarts the quiet count, so earlier idle ticks are not counted toward
    // a stall.
    if (owed_++ == 0) quiet_checks_ = 0;
    send(args, &RedisLink::on_command_reply, new Pending{this, std::move(on_reply)});
}

void RedisLink::on_command_reply(redisAsyncContext*, void* reply, void* data) {
    // Takes ownership of the Pending made in command and frees it after on_reply returns,
    // including for the null replies given while the context is freed.
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    auto* self = pending->link;
    --self->owed_;
    // Any reply, including a null one, counts as progress for the stall watch.
    self->quiet_checks_ = 0;
    pending->on_reply(static_cast<const redisReply*>(reply));
}

void RedisLink::on_watch(int, short, void* arg) {
    auto* self = static_cast<RedisLink*>(arg);
    if (self->owed_ == 0 || self->context_ == nullptr) return;
    // With a 5000 ms limit, the fifth tick in a row that sees replies owed and none answered
    // restarts the connection.
    if (++self->quiet_checks_ < kWatchTurns) return;
    std::fprintf(stderr, "quib-relay: Redis owes replies for %d ms; connecting again\n", self->stall_limit_ms_);
    self->restart();
}

void RedisLink::restart() {
    if (context_ == nullptr) return;
    // Answers every owed call with nullptr, then on_disconnect.
    redisAsyncFree(context_);
    // If the disconnect callback ran, it has already cleared context_; if context_ is still set,
    // loss is reported here instead.
    if (context_ != nullptr) {  // it was not yet connected: no disconnect callback
        context_ = nullptr;
        lost();
    }
}

// Called for the confirmation and then for every message; with nullptr when
// the connection goes.
void RedisLink::on_subscription(redisAsyncContext*, void* reply, void* data) {
    auto* self = static_cast<RedisLink*>(data);
    const auto* r = static_cast<const redisReply*>(reply);
    // Anything other than a three-element array is ignored, including the null reply when the
    // connection goes, since on_disconnect handles the loss.
    if (r == nullptr || r->type != REDIS_REPLY_ARRAY || r->elements != 3) return;
    const auto* kind = r->element[0];
    if (kind->type != REDIS_REPLY_STRING) return;
    const std::string_view what(kind->str, kind->len);
    // The confirmation marks the link up; for "message" the third element holds the payload.
    if (what == "subscribe") {
        self->backoff_ms_ = 0;
        self->up_ = true;
        if (self->events_.up) self->events_.up();
    } else if (what == "message" && r->element[2]->type == REDIS_REPLY_STRING) {
        if (self->on_message_) self->on_message_(std::string_view(r->element[2]->str, r->element[2]->len));
    }
}

}  // namespace quib::relay_service
