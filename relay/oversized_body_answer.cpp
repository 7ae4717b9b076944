#include "relay/oversized_body_answer.hpp"

#include <event2/buffer.h>
#include <event2/bufferevent.h>

#include <string>

namespace quib::relay_service {
namespace {

// libevent's page is a few hundred bytes; anything longer is not it.
constexpr std::size_t kLongestPage = 4096;
// How libevent's page ends.
constexpr std::string_view kPageEnd = "</BODY></HTML>\n";

void replace_oversize_page(evbuffer* output, const evbuffer_cb_info* info, void*) {
    if (info->n_added == 0) return;
    const auto length = evbuffer_get_length(output);
    if (length > kLongestPage) return;
    std::string text(length, '\0');
    // A socket's output is frozen at its front except while it is written
    // out; libevent lifts the freeze the same way around its own writes.
    bool frozen = false;
    if (evbuffer_copyout(output, text.data(), text.size()) < 0) {
        frozen = true;
        evbuffer_unfreeze(output, 1);
        if (evbuffer_copyout(output, text.data(), text.size()) < 0) text.clear();
    }
    // Called after each piece libevent adds: act once its page is complete.
    if (is_libevent_oversize_page(text) && text.ends_with(kPageEnd)) {
        evbuffer_drain(output, length);
        evbuffer_add(output, kOversizedBodyAnswer.data(), kOversizedBodyAnswer.size());
    }
    if (frozen) evbuffer_freeze(output, 1);
}

}  // namespace

bool is_libevent_oversize_page(std::string_view output) {
    if (!output.starts_with("HTTP/1.1 413 ") && !output.starts_with("HTTP/1.0 413 ")) return false;
    const auto end = output.find("\r\n\r\n");
    const auto head = output.substr(0, end);
    return head.find("\r\nContent-Type: text/html") != std::string_view::npos;
}

void answer_oversized_bodies_in_plain_text(bufferevent* connection) {
    evbuffer* output = bufferevent_get_output(connection);
    evbuffer_add_cb(output, &replace_oversize_page, nullptr);
}

}  // namespace quib::relay_service
