/*
 * Turns one page call, given as JSON text, into a dispatch and wraps the dispatcher's reply as
 * {"ok":…,"value"|"error":…}. Parsing records the members that were repeated. A repeated top-level
 * cmd or args, unparsable text, or a missing or non-string cmd is answered "malformed command
 * call". Repeats found under args are passed on, re-rooted at the argument object.
 * answer_host_query answers the page's version and visibility queries.
 */
#include "core/shell/page_bridge.hpp"

#include <algorithm>

namespace quib::shell {

void handle_page_call(Dispatcher& dispatcher, const std::string& request, std::function<void(std::string)> reply) {
    std::vector<RepeatedMember> repeats;
    auto read = read_json_noting_repeats(request, repeats);
    // Null when the text is not JSON at all.
    const Json* call = read ? &read.value() : nullptr;
    // A call naming its command or its arguments twice is ambiguous as a whole.
    const bool unambiguous = std::none_of(repeats.begin(), repeats.end(), [](const RepeatedMember& repeat) {
        // Only repeats at the top level (an empty path) of cmd or args count; repeats of other
        // top-level members are ignored.
        return repeat.path.empty() && (repeat.name == "cmd" || repeat.name == "args");
    });
    const bool well_formed =
        call != nullptr && unambiguous && call->is_object() && call->contains("cmd") && (*call)["cmd"].is_string();
    if (!well_formed) return reply(R"({"ok":false,"error":"malformed command call"})");
    // A call without args gets an empty object, so commands with no required arguments still run.
    const Json args = call->contains("args") ? (*call)["args"] : Json::object();
    std::vector<RepeatedMember> in_args;
    for (auto& repeat : repeats) {
        // A repeat at path ["args","next"] becomes ["next"]; repeats outside args are dropped.
        if (repeat.path.empty() || repeat.path.front() != "args") continue;
        repeat.path.erase(repeat.path.begin());
        in_args.push_back(std::move(repeat));
    }
    dispatcher.dispatch(
        (*call)["cmd"].get<std::string>(), args,
        [reply = std::move(reply)](Reply answer) {
            // answer.json is already JSON text, so it is spliced in unquoted.
            reply(answer.ok ? R"({"ok":true,"value":)" + answer.json + "}" : R"({"ok":false,"error":)" + answer.json + "}");
        },
        in_args);
}

std::string answer_host_query(std::string_view query, platform::PopupWindow* window) {
    // The version is written as a JSON string; "visible" is true only when a window exists and is
    // visible, and any other query answers null.
    if (query == "version") return Json(std::string(kAppVersion)).dump();
    if (query == "visible") return window != nullptr && window->is_visible() ? "true" : "false";
    return "null";
}

}  // namespace quib::shell
