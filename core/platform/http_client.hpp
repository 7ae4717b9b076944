#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quib::platform {

struct HttpRequest {
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;  // sent in this order
    std::string body;
    std::chrono::milliseconds time_limit{0};  // from connecting until the whole answer is read
};

struct HttpResponse {
    long status = 0;
    std::string body;  // raw bytes
};

// Either an answer (any status) or the reason none arrived.
struct HttpOutcome {
    std::optional<HttpResponse> response;
    std::string transport_error;
};

// An HTTPS client with the system's proxy settings and certificate
// verification. Any number of requests may be in flight; the client does not
// add a thread per request.
class HttpClient {
public:
    virtual ~HttpClient() = default;

    // Sends a POST; `done` is called once, on the client's own thread.
    virtual void post(HttpRequest request, std::function<void(HttpOutcome)> done) = 0;
};

}  // namespace quib::platform
