/*
 * Sends signed JSON POSTs to the relay and retries temporary failures once. post writes the body
 * with sorted keys, resolves the URL and packs both into a shared Call. attempt stamps and signs
 * that Call with the device key and hands it to the HTTP client. answered sorts the outcome into
 * success, final error or retry, and retry_or_fail either ends the call or schedules attempt
 * again. The shared_ptr keeps the Call alive across these asynchronous hops, and every path ends
 * in a single call of done.
 */
#include "core/relay/relay_client.hpp"

#include <iostream>

#include "core/common/relay_protocol.hpp"
#include "core/common/base64.hpp"
#include "core/common/crypto.hpp"
#include "core/common/utf8.hpp"
#include "core/state/settings.hpp"

namespace quib::relay {

namespace {
// Counts the first try, so a call makes at most two requests.
constexpr int kAttempts = 2;
constexpr std::chrono::milliseconds kRetryDelay{600};
}  // namespace

// Holds all that a retry needs to rebuild the request; attempts counts the attempts started so
// far.
struct RelayClient::Call {
    std::string path;
    std::string url;
    std::string body;
    std::chrono::seconds time_limit;
    Done done;
    int attempts = 0;
};

std::string relay_request_url(std::string_view relay_url, std::string_view path) {
    while (!relay_url.empty() && relay_url.back() == '/') relay_url.remove_suffix(1);
    return std::string(relay_url) + std::string(path);
}

void write_to_stderr(const std::string& line) { std::cerr << line << std::endl; }

std::int64_t RelayClient::system_seconds() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    // Clamped so that a clock set before the epoch never yields a negative timestamp.
    return std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

RelayClient::RelayClient(state::EntryStore& entries, state::DeviceIdentity& identity, platform::HttpClient& http,
                         platform::Tasks& tasks, Clock clock, DiagnosticSink diagnostics)
    : entries_(entries),
      identity_(identity),
      http_(http),
      tasks_(tasks),
      clock_(std::move(clock)),
      diagnostics_(std::move(diagnostics)) {}

void RelayClient::post(std::string_view path, const Json& body, std::chrono::seconds time_limit, Done done) {
    // Sorted keys make the signed body canonical: {"mailboxId":"m","after":0} is sent as
    // {"after":0,"mailboxId":"m"}. A write failure ends the call before any settings read or
    // request.
    auto written = write_json_sorted(body);
    if (!written) return done(written.error());
    auto call = std::make_shared<Call>();
    // Settings are loaded on every call, so a changed relay address applies to the next call
    // without rebuilding the client; a retry reuses the URL resolved here.
    call->url = relay_request_url(state::load_settings(entries_).relay_url, path);
    call->path = std::string(path);
    call->body = std::move(written).value();
    call->time_limit = time_limit;
    call->done = std::move(done);
    attempt(call);
}

void RelayClient::attempt(const std::shared_ptr<Call>& call) {
    ++call->attempts;
    // The timestamp is taken per attempt, so a retry carries a new timestamp and therefore a new
    // signature over the same body; a negative clock value is sent as "0".
    const auto timestamp = std::to_string(std::max<std::int64_t>(0, clock_()));
    const auto signing_text = relay_protocol::signing_text(call->path, timestamp, call->body);

    // A key that cannot be read ends the call at once: retrying cannot help.
    auto key = identity_.load_or_create();
    if (!key) return call->done(key.error());

    platform::HttpRequest request;
    request.url = call->url;
    request.body = call->body;
    request.time_limit = call->time_limit;
    request.headers = {
        {"Content-Type", "application/json"},
        {relay_protocol::kPubkeyHeader, base64_encode(key.value().public_key())},
        {relay_protocol::kTimestampHeader, timestamp},
        {relay_protocol::kSignatureHeader, base64_encode(key.value().sign(as_bytes(signing_text)))},
    };
    // The callback captures this, so the client must outlive every pending request and scheduled
    // retry.
    http_.post(std::move(request), [this, call](platform::HttpOutcome outcome) { answered(call, std::move(outcome)); });
}

void RelayClient::answered(const std::shared_ptr<Call>& call, platform::HttpOutcome outcome) {
    if (!outcome) {
        const auto& reason = outcome.error().message;
        diagnostics_("[quib] relay " + call->path + " send error: " + reason);
        return retry_or_fail(call, CoreError::relay(reason));
    }
    const long status = outcome.value().status;
    auto text = utf8_lossy(outcome.value().body);
    // Any 2xx is a success, including a 204 with an empty body; the text goes back unparsed.
    if (status >= 200 && status <= 299) return call->done(std::move(text));

    diagnostics_("[quib] relay " + call->path + " -> " + std::to_string(status) + " " + text);
    auto error = CoreError::relay(std::to_string(status) + " " + text);
    // Statuses below 500, such as 302, 404 or 429, end the call at once; only 5xx goes on to the
    // retry check.
    if (status < 500) return call->done(std::move(error));
    retry_or_fail(call, std::move(error));
}

void RelayClient::retry_or_fail(const std::shared_ptr<Call>& call, CoreError error) {
    // A failed second attempt reports its own error, not the first one: 503 then 500 ends with
    // "500 broken".
    if (call->attempts >= kAttempts) return call->done(std::move(error));
    // Signing reads the credential store, so the next attempt runs on a worker.
    tasks_.run_async_after(kRetryDelay, [this, call] { attempt(call); });
}

}  // namespace quib::relay
