#include "core/relay/clip_commands.hpp"

#include "core/common/relay_protocol.hpp"

namespace quib::relay {
namespace {

constexpr std::chrono::seconds kPresenceLimit{10};
constexpr std::chrono::seconds kPutLimit{20};
constexpr std::chrono::seconds kListLimit{15};

}  // namespace

void clip_presence(RelayClient& client, const std::string& group_id, bool on, CommandDone done) {
    client.post(relay_protocol::kPresencePath, Json{{"groupId", group_id}, {"on", on}}, kPresenceLimit,
                answer_with(std::move(done), read_presence_answer));
}

void clip_put(RelayClient& client, const Json& item, CommandDone done) {
    // Whatever the answer says, a delivered put is done.
    client.post(relay_protocol::kPutPath, item, kPutLimit,
                answer_with(std::move(done), [](const std::string&) -> Result<OrderedJson> { return OrderedJson(nullptr); }));
}

void clip_list(RelayClient& client, const std::string& group_id, CommandDone done) {
    client.post(relay_protocol::kListPath, Json{{"groupId", group_id}}, kListLimit, answer_with(std::move(done), read_list_answer));
}

Result<OrderedJson> read_presence_answer(std::string_view text) {
    auto read = read_json(text);
    if (!read) return read.error();
    const auto& answer = read.value();
    // A missing or malformed count is not worth failing the heartbeat for.
    if (answer.is_object()) {
        const auto count = answer.find("onCount");
        if (count != answer.end()) {
            if (const auto n = json_as_u64(*count)) return OrderedJson(*n);
        }
    }
    return OrderedJson(0);
}

Result<OrderedJson> read_list_answer(std::string_view text) {
    // Read keeping member order: the items go back to the page unchanged.
    auto read = read_ordered_json(text);
    if (!read) return read.error();
    auto& answer = read.value();
    if (answer.is_object()) {
        const auto items = answer.find("items");
        if (items != answer.end()) return std::move(*items);
    }
    return OrderedJson::array();
}

}  // namespace quib::relay
