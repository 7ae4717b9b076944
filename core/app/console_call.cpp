/*
 * Turns the quib-call arguments into one core command and prints its answer. read_command_line
 * parses the command and optional JSON arguments, noting repeated members; answer_call dispatches
 * them and drives main-thread jobs until a reply lands.
 */
#include "core/app/console_call.hpp"

#include <iostream>
#include <optional>

namespace quib::app {
namespace {

constexpr const char* kUsage =
    "usage: quib-call COMMAND [JSON-ARGS]\n"
    "Runs one command of the Quib core (JSON-ARGS defaults to {}) and prints its JSON answer.\n"
    "Exit status: 0 answered, 1 the command failed (the error is printed), 2 usage error.\n";

}  // namespace

std::variant<ConsoleCall, int> read_command_line(const std::vector<std::string>& arguments) {
    // No arguments or more than two print the usage to stderr and give status 2.
    if (arguments.empty() || arguments.size() > 2) {
        std::cerr << kUsage;
        return 2;
    }
    ConsoleCall call;
    call.command = arguments[0];
    // Help is checked only in the command slot, so "--help {}" prints help too.
    if (call.command == "-h" || call.command == "--help") {
        std::cout << kUsage;
        return 0;
    }
    if (arguments.size() == 2) {
        auto parsed = read_json_noting_repeats(arguments[1], call.repeats);
        if (!parsed) {
            std::cerr << "quib-call: JSON-ARGS is not JSON: " << json_error_reason(parsed.error()) << "\n";
            return 2;
        }
        // Without a second argument, args stays the empty object and repeats stays empty.
        call.args = std::move(parsed).value();
    }
    return call;
}

int answer_call(shell::CoreServices& core, ConsoleTasks& tasks, const ConsoleCall& call) {
    std::optional<shell::Reply> answer;
    // A reply given at once skips the loop; otherwise queued main-thread jobs run one at a time
    // until one of them sets the answer.
    core.dispatcher().dispatch(
        call.command, call.args, [&answer](shell::Reply reply) { answer = std::move(reply); }, call.repeats);
    while (!answer) tasks.run_next_main_job();

    std::cout << answer->json << "\n";
    return answer->ok ? 0 : 1;
}

}  // namespace quib::app
