#pragma once

#include <string_view>

#include "core/common/json.hpp"
#include "core/common/result.hpp"
#include "core/state/device_identity.hpp"

namespace quib::state {

// The device key commands: the public key and signatures as Base64 texts.
Result<OrderedJson> device_public_key(DeviceIdentity& identity);
Result<OrderedJson> device_sign(DeviceIdentity& identity, std::string_view payload_b64);
Result<OrderedJson> device_clear(EntryStore& entries);

}  // namespace quib::state
