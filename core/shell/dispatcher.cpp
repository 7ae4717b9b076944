/*
 * Binds command names to handlers and routes each call. `dispatch` looks the name up in the
 * command table, reads and checks the arguments, and refuses with the bridge's own JSON string
 * when the name is unknown or the arguments are wrong. Only then does it run the bound handler.
 * Main commands run inline and must answer before returning. Other commands run on a worker
 * through `tasks_.run_async`, and their reply is posted back with `post_main`. Wiring mistakes (an
 * unknown name, a name bound twice, a command left unbound) stop the program through
 * `programming_error`.
 */
#include "core/shell/dispatcher.hpp"

#include <cassert>
#include <memory>
#include <optional>

#include "core/common/programming_error.hpp"

namespace quib::shell {
namespace {

// Texts reaching the bridge are UTF-8 already (they come from JSON or from
// entries checked on reading); replacing stray bytes keeps writing infallible.
template <typename J>
std::string as_json_text(const J& value) {
    // Compact output (indent -1) that keeps non-ASCII as raw UTF-8 (ensure_ascii false), so "é"
    // comes back unescaped, and replaces invalid bytes instead of throwing.
    return value.dump(-1, ' ', false, J::error_handler_t::replace);
}

// The bridge's own text goes out as a JSON string: Command reset not found becomes "Command reset
// not found", quotes included.
Reply bridge_refusal(const std::string& text) { return {false, as_json_text(Json(text))}; }

// Runs only after dispatch has read the arguments, so a call with bad arguments is refused before
// it can get this answer.
const AsyncHandler not_available = [](const CommandArgs&, Done done) { done(CoreError::other("not available yet")); };

}  // namespace

Reply reply_for(const Result<OrderedJson>& result) {
    // On success the value's compact JSON is the answer; on failure the CoreError object from
    // core_error_json is.
    if (result) return {true, as_json_text(result.value())};
    return {false, core_error_json(result.error())};
}

void Dispatcher::bind(std::string_view name, Handler handler) {
    // The sync handler's result goes to `done` before the wrapper returns, so main commands bound
    // this way always satisfy dispatch's inline answer.
    bind_async(name, [handler = std::move(handler)](const CommandArgs& args, Done done) { done(handler(args)); });
}

void Dispatcher::bind_async(std::string_view name, AsyncHandler handler) {
    if (find_command(name) == nullptr) programming_error("bound `" + std::string(name) + "`, which no command is called");
    // emplace never replaces an entry, so `.second` is false exactly when the name already had a
    // handler.
    const bool fresh = handlers_.emplace(std::string(name), std::move(handler)).second;
    if (!fresh) programming_error("the command `" + std::string(name) + "` was bound twice");
}

void Dispatcher::bind_unavailable(std::string_view name) { bind_async(name, not_available); }

void Dispatcher::require_every_command_bound() const {
    std::string missing;
    for (const auto& command : command_table()) {
        // Names are joined with ", " in table order, e.g. "device_public_key, device_sign, …".
        if (!handlers_.contains(command.name)) missing += (missing.empty() ? "" : ", ") + std::string(command.name);
    }
    if (!missing.empty()) programming_error("commands without a handler: " + missing);
}

void Dispatcher::dispatch(std::string_view name, const Json& args, ReplyFn reply,
                          const std::vector<RepeatedMember>& repeats) {
    const auto* command = find_command(name);
    // An empty name gives "Command  not found", with two spaces.
    if (command == nullptr) return reply(bridge_refusal("Command " + std::string(name) + " not found"));

    // Yields either a refusal text or the typed arguments; `repeats` lets it refuse members given
    // twice.
    auto read = read_command_args(*command, args, repeats);
    if (auto* refusal = std::get_if<std::string>(&read)) return reply(bridge_refusal(*refusal));
    auto command_args = std::get<CommandArgs>(std::move(read));

    const auto bound = handlers_.find(name);
    if (bound == handlers_.end()) programming_error("the command `" + std::string(name) + "` has no handler");
    const AsyncHandler& handler = bound->second;

    if (command->run_on == RunOn::Main) {
        // Main commands answer before the next call is dispatched.
        std::optional<Reply> answer;
        // `answer` is captured by reference and read right after, so a main handler must call
        // `done` before it returns; the assert enforces this in debug builds.
        handler(command_args, [&answer](Result<OrderedJson> result) { answer = reply_for(result); });
        assert(answer.has_value());
        return reply(std::move(*answer));
    }

    // std::function needs a copyable callable, so the arguments are shared and the closure can be
    // copied without copying them.
    auto shared_args = std::make_shared<CommandArgs>(std::move(command_args));
    tasks_.run_async([this, handler, shared_args, reply = std::move(reply)]() mutable {
        handler(*shared_args, [this, reply = std::move(reply)](Result<OrderedJson> result) {
            // `done` may run on any thread; reply_for runs there, and only `reply` itself is moved
            // to the main thread. `this` is captured, so the dispatcher must outlive pending work.
            tasks_.post_main([reply, answer = reply_for(result)]() { reply(answer); });
        });
    });
}

}  // namespace quib::shell
