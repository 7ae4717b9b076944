/*
 * Turns an HTTP call into a checked route and device, then sends its body to the matching handler.
 * check_signed_call refuses by method, path and body size before any signature work starts, and
 * only then hands the headers to authenticate. serve_call parses the body once and switches on the
 * route. Recv alone goes to the caller's receive instead of a handler, and every other route
 * answers through reply.
 */
#include "relay/signed_call.hpp"

#include <algorithm>
#include <iterator>

#include "core/common/relay_protocol.hpp"
#include "relay/auth.hpp"

namespace quib::relay_service {
namespace {

struct RouteEntry {
    std::string_view path;
    Route route;
};
// Each path maps to one route, and check_signed_call searches the table linearly by exact string
// match.
constexpr RouteEntry kRoutes[] = {
    {relay_protocol::kSendPath, Route::send},         {relay_protocol::kRecvPath, Route::recv},
    {relay_protocol::kClosePath, Route::close},       {relay_protocol::kPresencePath, Route::presence},
    {relay_protocol::kPutPath, Route::put},           {relay_protocol::kListPath, Route::list},
};

}  // namespace

std::variant<SignedCall, Reply> check_signed_call(const IncomingCall& call, const CallRules& rules,
                                                  std::int64_t now_s) {
    if (call.method != Method::post) return Reply::text(405, "method not allowed");
    const auto* entry =
        std::find_if(std::begin(kRoutes), std::end(kRoutes), [&](const RouteEntry& e) { return call.uri == e.path; });
    if (entry == std::end(kRoutes)) return Reply::text(404, "unknown path");
    // Only put is held to max_item_body; every other route uses max_body.
    const auto limit = entry->route == Route::put ? rules.max_item_body : rules.max_body;
    if (call.body.size() > limit) return Reply::text(413, "body too large");

    const SignedRequest signed_request{entry->path, call.body, call.pubkey, call.timestamp, call.signature};
    auto auth = authenticate(signed_request, now_s, rules.max_skew_s);
    if (auto* refusal = std::get_if<AuthRefusal>(&auth)) return Reply::text(401, refusal->reason);
    // The device is the verified public key text, which later stamps presence and item origins.
    return SignedCall{entry->route, std::move(std::get<Authenticated>(auth).device)};
}

void serve_call(RelayStore& store, Route route, const std::string& device, std::string_view body, ReplyTo reply,
                const std::function<void(RecvAsk)>& receive) {
    auto parsed = parse_body(body);
    if (auto* bad = std::get_if<Reply>(&parsed)) return reply(std::move(*bad));
    auto& json = std::get<Json>(parsed);

    switch (route) {
        case Route::send: return handle_send(store, json, std::move(reply));
        case Route::recv: {
            auto ask = parse_recv(json);
            if (auto* bad = std::get_if<Reply>(&ask)) return reply(std::move(*bad));
            return receive(std::move(std::get<RecvAsk>(ask)));
        }
        case Route::close: return handle_close(store, json, std::move(reply));
        // Presence and put receive the authenticated device rather than anything named in the
        // body.
        case Route::presence: return handle_presence(store, json, device, std::move(reply));
        case Route::put: return handle_put(store, std::move(json), device, std::move(reply));
        case Route::list: return handle_list(store, json, std::move(reply));
    }
}

}  // namespace quib::relay_service
