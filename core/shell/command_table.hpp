#pragma once

#include <span>
#include <string_view>

namespace quib::shell {

// The JSON type a command argument must have.
enum class ArgType {
    Text,
    Boolean,
    UnsignedInteger,  // a non-negative integer within 64 bits
    AnyValue,         // any JSON value, passed on unchanged
    SettingsRecord,   // a settings object, read with the settings reader's rules
};

// Main commands run on the main thread one at a time; async ones run on a
// worker and may overlap and finish in any order.
enum class RunOn { Main, Async };

struct ArgSpec {
    std::string_view name;
    ArgType type;
};

struct CommandSpec {
    std::string_view name;
    std::span<const ArgSpec> args;
    RunOn run_on;
};

// Every command the page may call, in one table.
std::span<const CommandSpec> command_table();

// The command of that name, or nullptr.
const CommandSpec* find_command(std::string_view name);

}  // namespace quib::shell
