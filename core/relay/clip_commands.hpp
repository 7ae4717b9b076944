#pragma once

#include <string>
#include <string_view>

#include "core/relay/mailbox_commands.hpp"

namespace quib::relay {

// Clipboard-sync calls: presence in a group, putting an item, listing items.
// The core neither checks nor changes what an item holds.
void clip_presence(RelayClient& client, const std::string& group_id, bool on, CommandDone done);
void clip_put(RelayClient& client, const Json& item, CommandDone done);
void clip_list(RelayClient& client, const std::string& group_id, CommandDone done);

Result<OrderedJson> read_presence_answer(std::string_view text);
Result<OrderedJson> read_list_answer(std::string_view text);

}  // namespace quib::relay
