#include "core/shell/dispatcher.hpp"

#include <cassert>
#include <memory>

namespace quib::shell {
namespace {

// Texts reaching the bridge are UTF-8 already (they come from JSON or from
// entries checked on reading); replacing stray bytes keeps writing infallible.
template <typename J>
std::string as_json_text(const J& value) {
    return value.dump(-1, ' ', false, J::error_handler_t::replace);
}

Reply bridge_refusal(const std::string& text) { return {false, as_json_text(Json(text))}; }

Result<OrderedJson> not_available(const CommandArgs&) { return CoreError::other("not available yet"); }

}  // namespace

Reply reply_for(const Result<OrderedJson>& result) {
    if (result) return {true, as_json_text(result.value())};
    return {false, core_error_json(result.error())};
}

void Dispatcher::bind(std::string_view name, Handler handler) {
    assert(find_command(name) != nullptr);
    handlers_.insert_or_assign(std::string(name), std::move(handler));
}

void Dispatcher::dispatch(std::string_view name, const Json& args, ReplyFn reply) {
    const auto* command = find_command(name);
    if (command == nullptr) return reply(bridge_refusal("Command " + std::string(name) + " not found"));

    auto read = read_command_args(*command, args);
    if (auto* refusal = std::get_if<std::string>(&read)) return reply(bridge_refusal(*refusal));
    auto command_args = std::get<CommandArgs>(std::move(read));

    const auto bound = handlers_.find(name);
    Handler handler = bound == handlers_.end() ? Handler(not_available) : bound->second;

    if (command->run_on == RunOn::Main) return reply(reply_for(handler(command_args)));

    auto shared_args = std::make_shared<CommandArgs>(std::move(command_args));
    tasks_.run_async([this, handler = std::move(handler), shared_args, reply = std::move(reply)]() mutable {
        auto answer = reply_for(handler(*shared_args));
        tasks_.post_main([reply = std::move(reply), answer = std::move(answer)]() { reply(answer); });
    });
}

}  // namespace quib::shell
