/*
 * Names each error kind and writes a CoreError as JSON, falling back to the bare message when the
 * object cannot be written.
 */
#include "core/common/core_error.hpp"

#include <nlohmann/json.hpp>

namespace quib {

std::string_view kind_name(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::Keyring: return "keyring";
        case ErrorKind::Relay: return "relay";
        case ErrorKind::Crypto: return "crypto";
        case ErrorKind::Other: break;
    }
    return "other";
}

std::string core_error_json(const CoreError& error) {
    nlohmann::ordered_json object;
    object["kind"] = kind_name(error.kind);
    object["message"] = error.message;
    try {
        return object.dump();
    } catch (const nlohmann::json::exception&) {
        // The replace handler writes invalid UTF-8 as replacement characters, so this dump does
        // not throw.
        return nlohmann::json(error.message).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
}

}  // namespace quib
