#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/common/json.hpp"
#include "core/shell/command_table.hpp"
#include "core/state/settings.hpp"

namespace quib::shell {

// A command's arguments, each converted to the type the command table gives it.
class CommandArgs {
public:
    using Value = std::variant<std::string, bool, std::uint64_t, Json, state::Settings>;

    const std::string& text(std::string_view name) const { return typed<std::string>(name); }
    bool boolean(std::string_view name) const { return typed<bool>(name); }
    std::uint64_t unsigned_integer(std::string_view name) const { return typed<std::uint64_t>(name); }
    const Json& value(std::string_view name) const { return typed<Json>(name); }
    const state::Settings& settings(std::string_view name) const { return typed<state::Settings>(name); }

    void set(std::string_view name, Value value) { values_.insert_or_assign(std::string(name), std::move(value)); }

private:
    // A name the command does not take is a mistake in the handler, not in
    // the call (the call's arguments were checked against the table).
    const Value& get(std::string_view name) const;
    // Reading an argument as another type than the table gives it is the
    // same kind of mistake.
    template <typename T>
    const T& typed(std::string_view name) const {
        if (const auto* value = std::get_if<T>(&get(name))) return *value;
        wrong_type(name);
    }
    [[noreturn]] static void wrong_type(std::string_view name);

    std::map<std::string, Value, std::less<>> values_;
};

// Reads the arguments a command takes from the call's argument object; members
// it does not take are ignored. `repeats` are the members the call's text
// gave twice, with paths from the argument object: an argument given twice,
// or holding a member given twice, is refused. On failure the bridge's own
// text: "command {} missing required key {}" or
// "invalid args `{}` for command `{}`: {}".
std::variant<CommandArgs, std::string> read_command_args(const CommandSpec& command, const Json& args,
                                                         const std::vector<RepeatedMember>& repeats = {});

}  // namespace quib::shell
