#include "core/shell/page_bridge.hpp"

namespace quib::shell {

void handle_page_call(Dispatcher& dispatcher, const std::string& request, std::function<void(std::string)> reply) {
    auto read = read_json(request);
    auto* call = std::get_if<Json>(&read);
    const bool well_formed = call != nullptr && call->is_object() && call->contains("cmd") && (*call)["cmd"].is_string();
    if (!well_formed) return reply(R"({"ok":false,"error":"malformed command call"})");
    const Json args = call->contains("args") ? (*call)["args"] : Json::object();
    dispatcher.dispatch((*call)["cmd"].get<std::string>(), args, [reply = std::move(reply)](Reply answer) {
        reply(answer.ok ? R"({"ok":true,"value":)" + answer.json + "}" : R"({"ok":false,"error":)" + answer.json + "}");
    });
}

std::string answer_host_query(std::string_view query, platform::PopupWindow* window) {
    if (query == "version") return Json(std::string(kAppVersion)).dump();
    if (query == "visible") return window != nullptr && window->is_visible() ? "true" : "false";
    return "null";
}

}  // namespace quib::shell
