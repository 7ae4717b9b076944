#pragma once

#include "core/common/json.hpp"
#include "core/common/result.hpp"
#include "core/state/settings.hpp"

namespace quib::state {

// The stored settings as an object; the defaults on any failure.
Result<OrderedJson> settings_load(EntryStore& entries);

}  // namespace quib::state
