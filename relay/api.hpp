#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "core/common/json.hpp"
#include "relay/relay_store.hpp"

namespace quib::relay_service {

// The relay's operations on parsed request bodies, free of HTTP: each turns a
// body into a store call and the store's answer into a status and a text.

struct Reply {
    int status = 200;
    std::string body;
    bool json = true;  // else a short plain text

    static Reply text(int status, std::string message) { return {status, std::move(message), false}; }
};

// Reads a request body: one JSON object, nested at most a few dozen levels
// (deeper values are refused, as writing them back would recurse that deep).
std::variant<Json, Reply> parse_body(std::string_view body);

struct RecvAsk {
    std::string mailbox_id;
    std::uint64_t after = 0;
};
std::variant<RecvAsk, Reply> parse_recv(const Json& body);
Reply recv_reply(const RecvResult& result);

// The answer when the store cannot be reached: callers retry once.
Reply unavailable_reply();

// Each handler answers through `reply` exactly once: at once for a bad body,
// else when the store has answered.
using ReplyTo = std::function<void(Reply)>;
void handle_send(RelayStore& store, const Json& body, ReplyTo reply);
void handle_close(RelayStore& store, const Json& body, ReplyTo reply);
void handle_presence(RelayStore& store, const Json& body, const std::string& device, ReplyTo reply);
void handle_put(RelayStore& store, Json body, const std::string& device, ReplyTo reply);
void handle_list(RelayStore& store, const Json& body, ReplyTo reply);

}  // namespace quib::relay_service
