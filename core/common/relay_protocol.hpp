#pragma once

#include <string>
#include <string_view>

// What the desktop's relay client and the relay service agree on, written
// once: the paths, the headers that carry a request's signature, and the
// text the signature covers.
namespace quib::relay_protocol {

inline constexpr std::string_view kSendPath = "/relay/send";
inline constexpr std::string_view kRecvPath = "/relay/recv";
inline constexpr std::string_view kClosePath = "/relay/close";
inline constexpr std::string_view kPresencePath = "/clip/presence";
inline constexpr std::string_view kPutPath = "/clip/put";
inline constexpr std::string_view kListPath = "/clip/list";

inline constexpr char kPubkeyHeader[] = "X-Device-Pubkey";
inline constexpr char kTimestampHeader[] = "X-Timestamp";
inline constexpr char kSignatureHeader[] = "X-Signature";

// What the signature covers: "POST", the path, the timestamp text and the
// lower-case hex SHA-256 of the body bytes, joined by "\n", no final newline.
std::string signing_text(std::string_view path, std::string_view timestamp, std::string_view body);

}  // namespace quib::relay_protocol
