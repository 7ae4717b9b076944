// The relay's answers as the client reads them (send, recv, presence, list),
// whatever a relay sends: a value or an error, never a failure of the reader.
// The first byte picks the reader, the rest is the answer's body.

#include <cstdint>
#include <string_view>

#include "core/relay/clip_commands.hpp"
#include "core/relay/mailbox_commands.hpp"
#include "tests/fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
    quib::Result<quib::OrderedJson> answer = quib::OrderedJson(nullptr);
    switch (data[0] % 4) {
        case 0: answer = quib::relay::read_send_answer(body); break;
        case 1: answer = quib::relay::read_recv_answer(body); break;
        case 2: answer = quib::relay::read_presence_answer(body); break;
        default: answer = quib::relay::read_list_answer(body); break;
    }
    if (!answer) FUZZ_REQUIRE(!answer.error().message.empty());
    else (void)answer.value().dump();
    return 0;
}
