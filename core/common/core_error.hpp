#pragma once

#include <string>
#include <string_view>

namespace quib {

// The error every command answers with when it fails inside the core. The page
// receives it as the JSON object {"kind":…,"message":…}; the message of the
// first three kinds always begins with the kind's tag ("keyring: " and so on).
enum class ErrorKind { Keyring, Relay, Crypto, Other };

struct CoreError {
    ErrorKind kind = ErrorKind::Other;
    std::string message;

    static CoreError keyring(std::string_view detail) { return {ErrorKind::Keyring, "keyring: " + std::string(detail)}; }
    static CoreError relay(std::string_view detail) { return {ErrorKind::Relay, "relay: " + std::string(detail)}; }
    static CoreError crypto(std::string_view detail) { return {ErrorKind::Crypto, "crypto: " + std::string(detail)}; }
    static CoreError json(std::string_view detail) { return {ErrorKind::Other, "json: " + std::string(detail)}; }
    static CoreError other(std::string_view message) { return {ErrorKind::Other, std::string(message)}; }

    bool operator==(const CoreError&) const = default;
};

std::string_view kind_name(ErrorKind kind);

// The object form {"kind":…,"message":…}, members in that order. When the
// message cannot be written as JSON (it is not valid UTF-8), the message text
// alone is written as a JSON string with invalid bytes replaced.
std::string core_error_json(const CoreError& error);

}  // namespace quib
