/*
 * Turns the device identity into command results: the public key or a signature as Base64 JSON
 * text, and deletion of the stored identity, which yields JSON null.
 */
#include "core/state/identity_commands.hpp"

#include "core/common/base64.hpp"

namespace quib::state {

Result<OrderedJson> device_public_key(DeviceIdentity& identity) {
    auto pair = identity.load_or_create();
    if (!pair) return pair.error();
    return OrderedJson(base64_encode(pair.value().public_key()));
}

Result<OrderedJson> device_sign(DeviceIdentity& identity, std::string_view payload_b64) {
    // The payload is checked before the identity is touched.
    auto payload = base64_decode(payload_b64);
    // A payload that is not valid Base64 gives a crypto error without reading the store.
    if (auto* error = std::get_if<Base64Error>(&payload)) return CoreError::crypto("bad payload: " + error->reason);
    auto pair = identity.load_or_create();
    if (!pair) return pair.error();
    return OrderedJson(base64_encode(pair.value().sign(std::get<Bytes>(payload))));
}

Result<OrderedJson> device_clear(EntryStore& entries) {
    // After deletion the next `load_or_create` makes a new key pair, since nothing is cached.
    auto deleted = entries.delete_entry(kDeviceIdentityEntry);
    if (!deleted) return deleted.error();
    return OrderedJson(nullptr);
}

}  // namespace quib::state
