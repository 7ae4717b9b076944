/*
 * Builds the three mailbox requests and reads the relay's answers to them. Each relay_* function
 * gives RelayClient::post a JSON body, a time limit and a callback made by answer_with. That
 * callback passes a transport or status error on unchanged and otherwise hands the 2xx text to a
 * reader here. read_send_answer yields the sequence number the relay assigned, read_recv_answer
 * checks the whole answer and rebuilds it with only the known members, and close ignores the text
 * entirely.
 */
#include "core/relay/mailbox_commands.hpp"

#include "core/common/relay_protocol.hpp"

namespace quib::relay {
namespace {

// Per-command HTTP time limits, handed to post and from there to each attempt's request; recv has
// the longest of the three.
constexpr std::chrono::seconds kSendLimit{15};
constexpr std::chrono::seconds kRecvLimit{35};
constexpr std::chrono::seconds kCloseLimit{10};

// Shape problems become JSON errors, whose text the tests show as "json: <reason>" under the kind
// named "other"; only a missing seq in a send answer uses a relay error instead.
CoreError shape_error(std::string_view reason) { return CoreError::json(reason); }

// Produces messages such as "invalid type: integer `-1`, expected u64 at `cursor`", with
// describe_json_value naming the offending value.
std::string wrong_type(const Json& value, std::string_view expected, std::string_view where) {
    return "invalid type: " + describe_json_value(value) + ", expected " + std::string(expected) + " at `" +
           std::string(where) + "`";
}

}  // namespace

void relay_send(RelayClient& client, const std::string& mailbox_id, const std::string& frame, CommandDone done) {
    client.post(relay_protocol::kSendPath, Json{{"mailboxId", mailbox_id}, {"frame", frame}}, kSendLimit,
                answer_with(std::move(done), read_send_answer));
}

void relay_recv(RelayClient& client, const std::string& mailbox_id, std::uint64_t after, CommandDone done) {
    client.post(relay_protocol::kRecvPath, Json{{"mailboxId", mailbox_id}, {"after", after}}, kRecvLimit,
                answer_with(std::move(done), read_recv_answer));
}

void relay_close(RelayClient& client, const std::string& mailbox_id, CommandDone done) {
    client.post(relay_protocol::kClosePath, Json{{"mailboxId", mailbox_id}}, kCloseLimit,
                answer_with(std::move(done), [](const std::string&) -> Result<OrderedJson> { return OrderedJson(nullptr); }));
}

// Only a seq that is a non-negative integer within 64 bits is taken, and other members are
// ignored. The tests show -1, 1.5 and "7" all falling through to the relay error, as do a missing
// member and a non-object answer.
Result<OrderedJson> read_send_answer(std::string_view text) {
    auto read = read_json(text);
    if (!read) return read.error();
    const auto& answer = read.value();
    if (answer.is_object()) {
        const auto seq = answer.find("seq");
        if (seq != answer.end()) {
            if (const auto n = json_as_u64(*seq)) return OrderedJson(*n);
        }
    }
    return CoreError::relay("no seq in response");
}

Result<OrderedJson> read_recv_answer(std::string_view text) {
    // A member given twice makes the answer ambiguous, so it is refused.
    auto read = read_json(text, /*refuse_duplicates=*/true);
    if (!read) return read.error();
    const auto& answer = read.value();
    // Checks run in a fixed order and stop at the first problem: top-level type, frames present,
    // cursor present, frames type, cursor type, then each frame in turn.
    if (!answer.is_object()) return shape_error("invalid type: " + describe_json_value(answer) + ", expected struct RecvResponse");
    const auto frames = answer.find("frames");
    const auto cursor = answer.find("cursor");
    if (frames == answer.end()) return shape_error("missing field `frames`");
    if (cursor == answer.end()) return shape_error("missing field `cursor`");
    if (!frames->is_array()) return shape_error(wrong_type(*frames, "a sequence", "frames"));
    const auto cursor_value = json_as_u64(*cursor);
    if (!cursor_value) return shape_error(wrong_type(*cursor, "u64", "cursor"));

    // The rebuilt frames hold only seq and frame, in the relay's order, so unknown members never
    // reach the caller; inserting seq first keeps it first when the value is dumped.
    OrderedJson out_frames = OrderedJson::array();
    for (const auto& frame : *frames) {
        if (!frame.is_object()) return shape_error(wrong_type(frame, "struct RelayFrame", "frames"));
        const auto seq = frame.find("seq");
        const auto body = frame.find("frame");
        if (seq == frame.end()) return shape_error("missing field `seq`");
        if (body == frame.end()) return shape_error("missing field `frame`");
        const auto seq_value = json_as_u64(*seq);
        if (!seq_value) return shape_error(wrong_type(*seq, "u64", "seq"));
        if (!body->is_string()) return shape_error(wrong_type(*body, "a string", "frame"));
        OrderedJson out;
        out["seq"] = *seq_value;
        out["frame"] = body->get<std::string>();
        out_frames.push_back(std::move(out));
    }
    // frames is inserted before cursor, giving the {"frames":...,"cursor":...} member order that
    // the tests compare against.
    OrderedJson result;
    result["frames"] = std::move(out_frames);
    result["cursor"] = *cursor_value;
    return result;
}

}  // namespace quib::relay
