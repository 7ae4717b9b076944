#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "core/common/json.hpp"
#include "core/common/result.hpp"
#include "core/platform/tasks.hpp"
#include "core/shell/command_args.hpp"

namespace quib::shell {

// One answer to the page: the result as JSON text, or (ok false) the
// rejection as JSON text: a CoreError object, or the bridge's own text as a
// JSON string.
struct Reply {
    bool ok = false;
    std::string json;

    bool operator==(const Reply&) const = default;
};

using Handler = std::function<Result<OrderedJson>(const CommandArgs&)>;
// A handler that answers later, from any thread, through `done`; it is
// started on a worker and must not wait for the network itself.
using Done = std::function<void(Result<OrderedJson>)>;
using AsyncHandler = std::function<void(const CommandArgs&, Done)>;
using ReplyFn = std::function<void(Reply)>;

// Looks commands up in the command table, checks their arguments and runs
// their handlers: main commands at once on the calling (main) thread, async
// ones on a worker with the reply posted back to the main thread.
class Dispatcher {
public:
    explicit Dispatcher(platform::Tasks& tasks) : tasks_(tasks) {}

    // Gives a command of the table its handler. Binding a name the table
    // does not hold, or one already bound, is a programming error.
    void bind(std::string_view name, Handler handler);
    // Gives an async command a handler that answers later.
    void bind_async(std::string_view name, AsyncHandler handler);
    // For a command whose work is not built on this platform or build: it
    // still checks its arguments, then answers "not available yet".
    void bind_unavailable(std::string_view name);
    // Stops the program, naming them, when commands of the table have no
    // handler: the composition root calls it once everything is bound.
    void require_every_command_bound() const;

    // Must be called on the main thread; `reply` is called there, exactly once.
    // `repeats`: the members the call's text gave twice, from the argument
    // object down (see read_command_args).
    void dispatch(std::string_view name, const Json& args, ReplyFn reply,
                  const std::vector<RepeatedMember>& repeats = {});

private:
    platform::Tasks& tasks_;
    std::map<std::string, AsyncHandler, std::less<>> handlers_;
};

Reply reply_for(const Result<OrderedJson>& result);

}  // namespace quib::shell
