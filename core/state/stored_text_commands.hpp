#pragma once

#include <string_view>

#include "core/common/json.hpp"
#include "core/common/result.hpp"
#include "core/state/entry_store.hpp"

namespace quib::state {

// The roster and clipboard-group texts belong to the page: the core only
// checks that they are JSON and keeps them exactly as given.
Result<OrderedJson> roster_load(EntryStore& entries);
Result<OrderedJson> roster_save(EntryStore& entries, std::string_view json_text);
Result<OrderedJson> roster_clear(EntryStore& entries);
Result<OrderedJson> clip_group_load(EntryStore& entries);
Result<OrderedJson> clip_group_save(EntryStore& entries, std::string_view json_text);
Result<OrderedJson> clip_group_clear(EntryStore& entries);

// Deletes the roster, settings, clipboard group and device identity in that
// order, stopping at the first failure.
Result<OrderedJson> reset_all(EntryStore& entries);

}  // namespace quib::state
