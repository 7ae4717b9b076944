/*
 * Turns a call's JSON argument object into typed CommandArgs by walking the command's table entry
 * in order. It refuses the first argument that is absent, repeated in the call's text, or of the
 * wrong JSON type, and phrases the refusal as a string. Handlers then read values through typed
 * getters, where a wrong name or type is a programming error instead of a refusal.
 */
#include "core/shell/command_args.hpp"

#include <optional>

#include "core/common/programming_error.hpp"

namespace quib::shell {
namespace {

// Carries only the reason text; read_command_args adds the argument and command names in front of
// it.
struct Refusal {
    std::string reason;
};

// The converted value, or the reason it cannot be converted.
std::variant<CommandArgs::Value, Refusal> convert(ArgType type, const Json& value) {
    using Value = CommandArgs::Value;
    const auto expected = [&value](std::string_view what) {
        return Refusal{"invalid type: " + describe_json_value(value) + ", expected " + std::string(what)};
    };
    switch (type) {
        case ArgType::Text:
            if (!value.is_string()) return expected("a string");
            return Value(value.get<std::string>());
        case ArgType::Boolean:
            if (!value.is_boolean()) return expected("a boolean");
            return Value(value.get<bool>());
        case ArgType::UnsignedInteger:
            if (const auto n = json_as_u64(value)) return Value(*n);
            // json_as_u64 failed, so an integer here is one outside the u64 range, such as -1, and
            // gets "invalid value". A non-integer, such as the string "5", falls through to
            // "invalid type".
            if (value.is_number_integer()) return Refusal{"invalid value: " + describe_json_value(value) + ", expected u64"};
            return expected("u64");
        case ArgType::AnyValue:
            return Value(value);
        case ArgType::SettingsRecord: {
            auto settings = state::settings_from_json(value);
            if (auto* reason = std::get_if<std::string>(&settings)) return Refusal{std::move(*reason)};
            return Value(std::get<state::Settings>(std::move(settings)));
        }
    }
    // Reached only when type holds a value outside the enumerators, since every case above
    // returns.
    return expected("a known type");
}

// The first member given twice in the argument `name` (or `name` itself given
// twice); the reader's reason, as for a stored record.
std::optional<Refusal> repeated_in(std::string_view name, const std::vector<RepeatedMember>& repeats) {
    for (const auto& repeat : repeats) {
        // An empty path means the repeated member is at the top of the argument object, so it is
        // the argument itself. Otherwise the path's first step names the argument it lies in: path
        // ["next"] with name "theme" refuses `next` with "duplicate field `theme`".
        const bool itself = repeat.path.empty() && repeat.name == name;
        const bool inside = !repeat.path.empty() && repeat.path.front() == name;
        if (itself || inside) return Refusal{"duplicate field `" + repeat.name + "`"};
    }
    return std::nullopt;
}

}  // namespace

const CommandArgs::Value& CommandArgs::get(std::string_view name) const {
    const auto found = values_.find(name);
    if (found == values_.end()) programming_error("a handler read the argument `" + std::string(name) + "`, which its command does not take");
    return found->second;
}

void CommandArgs::wrong_type(std::string_view name) {
    programming_error("a handler read the argument `" + std::string(name) + "` as another type than its command gives it");
}

std::variant<CommandArgs, std::string> read_command_args(const CommandSpec& command, const Json& args,
                                                         const std::vector<RepeatedMember>& repeats) {
    CommandArgs out;
    for (const auto& arg : command.args) {
        // A non-object args value counts as having no keys, so it fails on the first argument. A
        // command with no arguments accepts any args value, because the loop never runs.
        const auto found = args.is_object() ? args.find(arg.name) : args.end();
        if (!args.is_object() || found == args.end()) {
            return "command " + std::string(command.name) + " missing required key " + std::string(arg.name);
        }
        auto repeated = repeated_in(arg.name, repeats);
        // Repeats are checked before conversion, so a duplicate is reported even when the value
        // would also have the wrong type.
        auto converted = repeated ? std::variant<CommandArgs::Value, Refusal>(*repeated) : convert(arg.type, *found);
        if (auto* refusal = std::get_if<Refusal>(&converted)) {
            return "invalid args `" + std::string(arg.name) + "` for command `" + std::string(command.name) +
                   "`: " + refusal->reason;
        }
        out.set(arg.name, std::get<CommandArgs::Value>(std::move(converted)));
    }
    return out;
}

}  // namespace quib::shell
