/*
 * Turns parsed request bodies into relay store calls, and store outcomes into replies. parse_body
 * admits only a JSON object with no repeated member names. Each handler then checks its own
 * members and answers a plain-text 400 at once when one is missing or of the wrong type. Otherwise
 * it gives the store a callback that maps an unreachable store to 503, a refusal to 429, and a
 * success to a JSON 200.
 */
#include "relay/api.hpp"

namespace quib::relay_service {
namespace {

// A non-empty text member, or nothing.
const std::string* text_member(const Json& body, const char* name) {
    // A member of the wrong type counts as missing, the same as an empty string, so "", 7 and null
    // all read as absent.
    auto it = body.find(name);
    if (it == body.end() || !it->is_string()) return nullptr;
    const auto* text = it->get_ptr<const std::string*>();
    return text->empty() ? nullptr : text;
}

// Maps each store refusal to 429 with its own text. Refusal::none falls through to an empty JSON
// object with status 200, which is put's success answer.
Reply refused(Refusal refusal) {
    switch (refusal) {
        case Refusal::mailbox_full: return Reply::text(429, "mailbox full");
        case Refusal::too_many_mailboxes: return Reply::text(429, "too many mailboxes");
        case Refusal::group_full: return Reply::text(429, "group full");
        case Refusal::too_many_groups: return Reply::text(429, "too many groups");
        case Refusal::store_full: return Reply::text(429, "relay full");
        case Refusal::none: break;
    }
    return {200, "{}", true};
}

}  // namespace

std::variant<Json, Reply> parse_body(std::string_view body) {
    // A member named twice means two things to two readers (one keeps the
    // first, another the last): the body is refused, not guessed at. Deep
    // nesting is refused while parsing, before a value is built.
    auto read = read_json(body, /*refuse_duplicates=*/true);
    // Any JSON value that is not an object, such as an array or a string, is refused with the same
    // text as unreadable input.
    if (!read || !read.value().is_object()) return Reply::text(400, "bad json");
    return std::move(read).value();
}

std::variant<RecvAsk, Reply> parse_recv(const Json& body) {
    const auto* mailbox_id = text_member(body, "mailboxId");
    if (mailbox_id == nullptr) return Reply::text(400, "missing mailboxId");
    auto after = body.find("after");
    if (after == body.end()) return Reply::text(400, "missing after");
    // Values that json_as_u64 does not accept, such as -1, 1.5 or "3" in the tests, answer bad
    // after. The largest uint64_t value is accepted.
    const auto value = json_as_u64(*after);
    if (!value) return Reply::text(400, "bad after");
    // mailbox_id points into body, so its text is copied into the ask before body can go away.
    return RecvAsk{*mailbox_id, *value};
}

Reply recv_reply(const RecvResult& result) {
    Json frames = Json::array();
    // The reply text lists members by name, so frame comes before seq and cursor before frames, as
    // the tests expect.
    for (const auto& held : result.frames) frames.push_back({{"seq", held.seq}, {"frame", held.frame}});
    return {200, Json{{"frames", std::move(frames)}, {"cursor", result.cursor}}.dump(), true};
}

Reply unavailable_reply() { return Reply::text(503, "store unavailable"); }

void handle_send(RelayStore& store, const Json& body, ReplyTo reply) {
    const auto* mailbox_id = text_member(body, "mailboxId");
    if (mailbox_id == nullptr) return reply(Reply::text(400, "missing mailboxId"));
    auto frame = body.find("frame");
    if (frame == body.end() || !frame->is_string()) return reply(Reply::text(400, "missing frame"));
    // The frame text is copied out of body before the call. reply is moved into the callback,
    // which calls it once on each path.
    store.send(*mailbox_id, frame->get<std::string>(), [reply = std::move(reply)](Outcome<SendResult> outcome) {
        const auto* result = std::get_if<SendResult>(&outcome);
        // No SendResult means the store answered Unavailable.
        if (result == nullptr) return reply(unavailable_reply());
        if (result->refusal != Refusal::none) return reply(refused(result->refusal));
        reply({200, Json{{"seq", result->seq}}.dump(), true});
    });
}

void handle_close(RelayStore& store, const Json& body, ReplyTo reply) {
    const auto* mailbox_id = text_member(body, "mailboxId");
    if (mailbox_id == nullptr) return reply(Reply::text(400, "missing mailboxId"));
    store.close(*mailbox_id, [reply = std::move(reply)](Outcome<Closed> outcome) {
        // close has no refusal: any outcome other than Unavailable is success.
        if (std::holds_alternative<Unavailable>(outcome)) return reply(unavailable_reply());
        reply({200, "{}", true});
    });
}

// The device is passed in by the caller, not read from the body.
void handle_presence(RelayStore& store, const Json& body, const std::string& device, ReplyTo reply) {
    const auto* group_id = text_member(body, "groupId");
    if (group_id == nullptr) return reply(Reply::text(400, "missing groupId"));
    auto on = body.find("on");
    if (on == body.end() || !on->is_boolean()) return reply(Reply::text(400, "missing on"));
    store.presence(*group_id, device, on->get<bool>(), [reply = std::move(reply)](Outcome<PresenceResult> outcome) {
        const auto* result = std::get_if<PresenceResult>(&outcome);
        if (result == nullptr) return reply(unavailable_reply());
        if (result->refusal != Refusal::none) return reply(refused(result->refusal));
        reply({200, Json{{"onCount", result->on_count}}.dump(), true});
    });
}

void handle_put(RelayStore& store, Json body, const std::string& device, ReplyTo reply) {
    const auto* group_id = text_member(body, "groupId");
    if (group_id == nullptr) return reply(Reply::text(400, "missing groupId"));
    // The group text is copied before body is moved into the store call, because group_id points
    // into body and would dangle after the move.
    const std::string group = *group_id;
    // The whole body, groupId included, is handed to the store as the item. Refusal::none passes
    // through refused and becomes a 200 with an empty object.
    store.put(group, std::move(body), device, [reply = std::move(reply)](Outcome<Refusal> outcome) {
        const auto* refusal = std::get_if<Refusal>(&outcome);
        reply(refusal == nullptr ? unavailable_reply() : refused(*refusal));
    });
}

void handle_list(RelayStore& store, const Json& body, ReplyTo reply) {
    const auto* group_id = text_member(body, "groupId");
    if (group_id == nullptr) return reply(Reply::text(400, "missing groupId"));
    store.list(*group_id, [reply = std::move(reply)](Outcome<std::vector<std::string>> outcome) {
        const auto* items = std::get_if<std::vector<std::string>>(&outcome);
        if (items == nullptr) return reply(unavailable_reply());
        // The items are held as JSON texts already; joined, not parsed again.
        std::string out = "{\"items\":[";
        // Commas go only between items, so an empty list gives {"items":[]}.
        bool first = true;
        for (const auto& item : *items) {
            if (!first) out.push_back(',');
            out += item;
            first = false;
        }
        out += "]}";
        reply({200, std::move(out), true});
    });
}

}  // namespace quib::relay_service
