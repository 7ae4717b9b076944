#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/common/json.hpp"
#include "core/common/result.hpp"
#include "core/relay/relay_client.hpp"

namespace quib::relay {

using CommandDone = std::function<void(Result<OrderedJson>)>;

// Mailbox calls: post a frame, read frames after a cursor, end a mailbox.
void relay_send(RelayClient& client, const std::string& mailbox_id, const std::string& frame, CommandDone done);
void relay_recv(RelayClient& client, const std::string& mailbox_id, std::uint64_t after, CommandDone done);
void relay_close(RelayClient& client, const std::string& mailbox_id, CommandDone done);

// The relay's answers, read as the commands answer them.
Result<OrderedJson> read_send_answer(std::string_view text);
Result<OrderedJson> read_recv_answer(std::string_view text);

// Passes the client's error on, or turns the answer text into the result.
template <typename Reader>
RelayClient::Done answer_with(CommandDone done, Reader read) {
    return [done = std::move(done), read](Result<std::string> answer) {
        if (!answer) return done(answer.error());
        done(read(answer.value()));
    };
}

}  // namespace quib::relay
