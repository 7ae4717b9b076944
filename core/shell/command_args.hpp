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

    const std::string& text(std::string_view name) const { return std::get<std::string>(get(name)); }
    bool boolean(std::string_view name) const { return std::get<bool>(get(name)); }
    std::uint64_t unsigned_integer(std::string_view name) const { return std::get<std::uint64_t>(get(name)); }
    const Json& value(std::string_view name) const { return std::get<Json>(get(name)); }
    const state::Settings& settings(std::string_view name) const { return std::get<state::Settings>(get(name)); }

    void set(std::string_view name, Value value) { values_.insert_or_assign(std::string(name), std::move(value)); }

private:
    const Value& get(std::string_view name) const { return values_.find(name)->second; }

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
