#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "relay/api.hpp"
#include "relay/relay_store.hpp"

namespace quib::relay_service {

// A signed call to the relay as HTTP hands it over, and what the relay makes
// of it before and after the store is asked: free of sockets and of the event
// loop, so that the rules can be driven with any bytes.

enum class Route { send, recv, close, presence, put, list };

enum class Method { get, post, other };

struct IncomingCall {
    Method method = Method::post;
    std::string_view uri;   // as sent: a path with anything after it is an unknown path
    std::string_view body;  // the bytes as received
    std::optional<std::string_view> pubkey;
    std::optional<std::string_view> timestamp;
    std::optional<std::string_view> signature;
};

struct CallRules {
    std::size_t max_body = 0;       // every path but /clip/put
    std::size_t max_item_body = 0;  // /clip/put
    std::int64_t max_skew_s = 0;    // accepted distance of the timestamp from the clock
};

struct SignedCall {
    Route route;
    std::string device;  // the X-Device-Pubkey text, once the signature verifies
};

// Checks, in order: the method (405), the path (404), the body's size for its
// path (413), then the signature headers, the timestamp's distance from now
// and the signature (401). Answers the call's route and device, or the reply
// that refuses it.
std::variant<SignedCall, Reply> check_signed_call(const IncomingCall& call, const CallRules& rules,
                                                  std::int64_t now_s);

// Serves the body of a call that passed its checks and the device's rate
// limit: a body that is no JSON object is refused (400); each route's
// handler answers through `reply` exactly once. A recv is handed to
// `receive` once its body is read, since how long it waits is the caller's.
void serve_call(RelayStore& store, Route route, const std::string& device, std::string_view body, ReplyTo reply,
                const std::function<void(RecvAsk)>& receive);

}  // namespace quib::relay_service
