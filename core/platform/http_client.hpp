#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/common/result.hpp"

namespace quib::platform {

struct HttpRequest {
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;  // sent in this order
    std::string body;
    std::chrono::milliseconds time_limit{0};  // from connecting until the whole answer is read
    // Larger answers break off with a transport error; 0 takes any size.
    std::size_t max_body = 0;
};

struct HttpResponse {
    long status = 0;
    std::string body;  // raw bytes
};

// Either an answer (any status) or, as the error, the reason none arrived.
using HttpOutcome = Result<HttpResponse>;

// An HTTPS client with the system's proxy settings and certificate
// verification. Any number of requests may be in flight; the client does not
// add a thread per request.
class HttpClient {
public:
    virtual ~HttpClient() = default;

    // Sends a POST; `done` is called once, on the client's own thread.
    virtual void post(HttpRequest request, std::function<void(HttpOutcome)> done) = 0;
    // Sends a GET (the request's body is not sent), following redirects to
    // HTTPS addresses; `done` as for post.
    virtual void get(HttpRequest request, std::function<void(HttpOutcome)> done) = 0;
};

}  // namespace quib::platform
