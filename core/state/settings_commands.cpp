/*
 * Answers the stored settings, or the defaults, as an ordered object.
 */
#include "core/state/settings_commands.hpp"

namespace quib::state {

Result<OrderedJson> settings_load(EntryStore& entries) { return settings_to_json(load_settings(entries)); }

}  // namespace quib::state
