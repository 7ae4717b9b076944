#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "relay/redis_address.hpp"

struct event;
struct event_base;
struct redisAsyncContext;
struct redisReply;

namespace quib::relay_service {

// One connection to Redis on the event loop, kept up by itself: when it is
// lost or cannot be made it is tried again, after a pause that doubles up to
// a second. Either a command connection or, when given a channel, one that
// only listens to that channel (Redis takes no other command on it).
class RedisLink {
public:
    // The reply lives only during the call; nullptr when the link is down or
    // was lost before the reply came.
    using OnReply = std::function<void(const redisReply* reply)>;
    using OnMessage = std::function<void(std::string_view message)>;

    struct Events {
        std::function<void()> up;    // ready for commands, or subscribed
        std::function<void()> down;  // lost (not called while the link is being destroyed)
    };

    // A command link. When a reply is owed for longer than `stall_limit_ms`
    // (Redis hangs, or the network drops packets without a reset), the
    // connection is given up: every call waiting on it is answered nullptr
    // and a new one is made.
    RedisLink(event_base* loop, RedisAddress address, Events events, int stall_limit_ms = 5000);
    // A link listening to `channel`.
    RedisLink(event_base* loop, RedisAddress address, std::string channel, OnMessage on_message, Events events);
    ~RedisLink();
    RedisLink(const RedisLink&) = delete;
    RedisLink& operator=(const RedisLink&) = delete;

    bool up() const { return up_; }

    // Gives the connection up as if it were lost: what is owed is answered
    // nullptr, and a new one is made after the usual pause.
    void restart();

    // Sends a command; `on_reply` is called exactly once, at once when the
    // link is down.
    void command(const std::vector<std::string>& args, OnReply on_reply);

private:
    static void on_connect(const redisAsyncContext* context, int status);
    static void on_disconnect(const redisAsyncContext* context, int status);
    struct Pending;
    static void on_command_reply(redisAsyncContext* context, void* reply, void* data);
    static void on_subscription(redisAsyncContext* context, void* reply, void* data);
    static void on_retry(int, short, void* arg);
    static void on_watch(int, short, void* arg);

    void connect();
    void connected();
    void lost();
    void retry_later();
    void send(const std::vector<std::string>& args, void (*callback)(redisAsyncContext*, void*, void*), void* data);

    event_base* loop_;
    RedisAddress address_;
    std::string channel_;  // empty: a command link
    OnMessage on_message_;
    Events events_;
    redisAsyncContext* context_ = nullptr;  // freed by hiredis after a failed connect or a disconnect
    bool up_ = false;
    bool closing_ = false;
    int backoff_ms_ = 0;
    event* retry_timer_ = nullptr;
    // The stall watch: replies owed, and the watch's turns since the last
    // reply came (or the first of the owed ones was sent).
    int stall_limit_ms_ = 0;
    std::size_t owed_ = 0;
    int quiet_checks_ = 0;
    event* watch_timer_ = nullptr;
};

}  // namespace quib::relay_service
