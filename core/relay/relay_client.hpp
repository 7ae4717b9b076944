#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/common/json.hpp"
#include "core/common/result.hpp"
#include "core/platform/http_client.hpp"
#include "core/platform/tasks.hpp"
#include "core/state/device_identity.hpp"
#include "core/state/entry_store.hpp"

namespace quib::relay {

// The request URL: the relay address without its trailing "/"s, then the path.
std::string relay_request_url(std::string_view relay_url, std::string_view path);

// Where the client's diagnostic lines go; standard error in the program.
using DiagnosticSink = std::function<void(const std::string& line)>;
void write_to_stderr(const std::string& line);

// Signed POSTs to the relay. Every call reads the relay address afresh, writes
// the body in canonical form, signs each attempt with the device key (read
// anew for each attempt), and makes at most two attempts 600 ms apart: a
// transport failure or a 5xx answer is retried, any other non-2xx is final.
class RelayClient {
public:
    using Done = std::function<void(Result<std::string>)>;
    using Clock = std::function<std::int64_t()>;  // whole seconds since the epoch

    RelayClient(state::EntryStore& entries, state::DeviceIdentity& identity, platform::HttpClient& http,
                platform::Tasks& tasks, Clock clock = system_seconds, DiagnosticSink diagnostics = write_to_stderr);

    // Answers the 2xx body as text (invalid UTF-8 replaced), or the error.
    // `done` may be called on any thread. Call it from a worker: it reads the
    // credential store before returning.
    void post(std::string_view path, const Json& body, std::chrono::seconds time_limit, Done done);

    static std::int64_t system_seconds();

private:
    struct Call;
    void attempt(const std::shared_ptr<Call>& call);
    void answered(const std::shared_ptr<Call>& call, platform::HttpOutcome outcome);
    void retry_or_fail(const std::shared_ptr<Call>& call, CoreError error);

    state::EntryStore& entries_;
    state::DeviceIdentity& identity_;
    platform::HttpClient& http_;
    platform::Tasks& tasks_;
    Clock clock_;
    DiagnosticSink diagnostics_;
};

}  // namespace quib::relay
