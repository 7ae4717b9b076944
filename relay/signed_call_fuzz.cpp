// A call to the relay as HTTP hands it over, whatever it holds: the method,
// the path, the three signature headers and the body. Every call gets
// exactly one reply with a status of the relay's own; JSON replies are JSON
// objects; what a call stored reads back as it went in.
//
// The first byte shapes the call: bits 0-1 the method (POST, POST, GET,
// other); bit 2 signs the call with the target's own key (else the headers
// go as given, so bad keys, signatures and timestamps are tried); bit 3 sets
// the timestamp to the clock's second; bits 4-6 leave out a header each.
// The rest is the path, public key, timestamp and signature, one a line,
// then the body.

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/common/base64.hpp"
#include "core/common/crypto.hpp"
#include "core/common/relay_protocol.hpp"
#include "relay/fake_clock.hpp"
#include "relay/memory_store.hpp"
#include "relay/signed_call.hpp"
#include "tests/fuzz/fuzz_check.hpp"

namespace {

using namespace quib::relay_service;

std::string_view next_line(std::string_view& rest) {
    const auto end = rest.find('\n');
    const auto line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return line;
}

const quib::Ed25519KeyPair& device_key() {
    static const auto key = [] {
        std::array<std::uint8_t, quib::kEd25519SeedBytes> seed{};
        seed.fill(7);
        return quib::Ed25519KeyPair::from_seed(seed);
    }();
    return key;
}

// Small limits, so that the store's refusals are reached too.
StoreLimits small_limits() {
    StoreLimits limits;
    limits.max_frames_per_mailbox = 3;
    limits.max_mailboxes = 3;
    limits.max_items_per_group = 3;
    limits.max_groups = 3;
    limits.max_devices_per_group = 2;
    limits.max_bytes = 16 * 1024;
    return limits;
}

const std::set<int> kStatuses{200, 400, 401, 404, 405, 413, 429};

void check_reply(const Reply& reply) {
    FUZZ_REQUIRE(kStatuses.count(reply.status) == 1);
    if (!reply.json) return;
    FUZZ_REQUIRE(reply.status == 200);
    const auto parsed = quib::Json::parse(reply.body, nullptr, /*allow_exceptions=*/false);
    FUZZ_REQUIRE(parsed.is_object());
}

// Serves one call that passed its checks, with recv answered at once.
std::optional<Reply> serve(MemoryStore& store, Route route, const std::string& device, std::string_view body) {
    std::optional<Reply> reply;
    int replies = 0;
    serve_call(
        store, route, device, body,
        [&](Reply r) {
            ++replies;
            reply = std::move(r);
        },
        [&](RecvAsk ask) {
            ++replies;
            reply = recv_reply(store.recv(ask.mailbox_id, ask.after));
        });
    FUZZ_REQUIRE(replies == 1);
    return reply;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t shape = data[0];
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const auto uri = next_line(rest);
    std::string pubkey(next_line(rest));
    std::string timestamp(next_line(rest));
    std::string signature(next_line(rest));
    const auto body = rest;

    testing::FakeClock clock;
    if (shape & 0x08) timestamp = std::to_string(clock.now_s());
    if (shape & 0x04) {
        const auto& key = device_key();
        pubkey = quib::base64_encode(key.public_key());
        const auto text = quib::relay_protocol::signing_text(uri, timestamp, body);
        signature = quib::base64_encode(key.sign(quib::as_bytes(text)));
    }
    static constexpr Method kMethods[] = {Method::post, Method::post, Method::get, Method::other};
    IncomingCall call{kMethods[shape & 0x03], uri, body, {}, {}, {}};
    if (!(shape & 0x10)) call.pubkey = pubkey;
    if (!(shape & 0x20)) call.timestamp = timestamp;
    if (!(shape & 0x40)) call.signature = signature;

    const CallRules rules{256, 1024, 300};
    auto checked = check_signed_call(call, rules, clock.now_s());
    if (auto* refusal = std::get_if<Reply>(&checked)) {
        check_reply(*refusal);
        FUZZ_REQUIRE(refusal->status != 200);
        return 0;
    }
    const auto& accepted = std::get<SignedCall>(checked);
    FUZZ_REQUIRE(call.method == Method::post && call.pubkey && *call.pubkey == accepted.device);

    MemoryStore store(clock, small_limits());
    const auto reply = serve(store, accepted.route, accepted.device, body);
    FUZZ_REQUIRE(reply.has_value());
    check_reply(*reply);
    if (reply->status != 200) return 0;

    // What was stored reads back: a sent frame from its mailbox, a put item
    // in its group's list.
    const auto sent = quib::Json::parse(body);
    if (accepted.route == Route::send) {
        const auto frames = store.recv(sent["mailboxId"].get<std::string>(), 0).frames;
        FUZZ_REQUIRE(frames.size() == 1 && frames[0].frame == sent["frame"].get<std::string>());
    } else if (accepted.route == Route::put) {
        const auto list = serve(store, Route::list, accepted.device,
                                quib::Json{{"groupId", sent["groupId"]}}.dump());
        check_reply(*list);
        const auto items = quib::Json::parse(list->body)["items"];
        FUZZ_REQUIRE(items.size() == 1 && items[0]["origin"] == accepted.device);
    }
    return 0;
}
