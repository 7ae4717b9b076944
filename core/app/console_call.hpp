#pragma once

#include <string>
#include <variant>
#include <vector>

#include "core/app/console_tasks.hpp"
#include "core/common/json.hpp"
#include "core/shell/core_services.hpp"

// quib-call COMMAND [JSON-ARGS]: the command line and the answer, the same on
// every platform; each platform's program builds the core on its own services.
namespace quib::app {

struct ConsoleCall {
    std::string command;
    Json args = Json::object();
    std::vector<RepeatedMember> repeats;
};

// The call the arguments (without the program's name) ask for, or the exit
// status when the program is done already: help printed (0) or a usage error
// reported (2).
std::variant<ConsoleCall, int> read_command_line(const std::vector<std::string>& arguments);

// Runs the call through the core's dispatcher, running main-thread jobs until
// it is answered; prints the answer and gives the exit status: 0 answered, 1
// the command failed.
int answer_call(shell::CoreServices& core, ConsoleTasks& tasks, const ConsoleCall& call);

}  // namespace quib::app
