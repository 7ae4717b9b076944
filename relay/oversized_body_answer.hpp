#pragma once

#include <string>
#include <string_view>

struct bufferevent;

namespace quib::relay_service {

// The answer a client gets for a body above every limit: the same short text
// as any other refusal of ours, where libevent would send its HTML page.
inline constexpr std::string_view kOversizedBodyAnswer =
    "HTTP/1.1 413 Payload Too Large\r\n"
    "Content-Type: text/plain; charset=utf-8\r\n"
    "Cache-Control: no-store\r\n"
    "Connection: close\r\n"
    "Content-Length: 14\r\n"
    "\r\n"
    "body too large";

// True if `output` is libevent's own refusal of a body above its limit (an
// HTML page with status 413); our own answers are plain text.
bool is_libevent_oversize_page(std::string_view output);

// Makes the connection answer a body above libevent's limit with
// kOversizedBodyAnswer. libevent 2.1 has no hook for that refusal, so the
// page it queues is replaced as soon as it is complete in the connection's
// output, before writing is enabled.
void answer_oversized_bodies_in_plain_text(bufferevent* connection);

}  // namespace quib::relay_service
