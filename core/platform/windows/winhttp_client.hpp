#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "core/platform/http_client.hpp"

namespace quib::windows_platform {

// HTTP(S) through WinHTTP in its asynchronous mode: every request in flight
// is a chain of completions on WinHTTP's own threads, so long polls cost a
// connection, not a thread; `done` is called on one of those threads.
//
// The proxy of a request comes from the environment's proxy variables (see
// proxy_from_environment; WinHTTP speaks to HTTP proxies only, so another
// kind fails the request), else from the Windows Internet Settings
// (automatic detection, a configuration script or a named proxy, as the user
// set them). Server certificates are checked by Windows against its own
// trust store. Each request's time limit covers connecting until the whole
// answer is read: when it passes, the request is cancelled and fails. A
// failure after the answer's status arrived answers that status with an
// empty body: the request did reach the server.
class WinHttpClient final : public platform::HttpClient {
public:
    WinHttpClient();
    // Cancels the requests in flight unanswered and waits until WinHTTP has
    // let go of them.
    ~WinHttpClient() override;
    WinHttpClient(const WinHttpClient&) = delete;
    WinHttpClient& operator=(const WinHttpClient&) = delete;

    void post(platform::HttpRequest request, std::function<void(platform::HttpOutcome)> done) override;
    void get(platform::HttpRequest request, std::function<void(platform::HttpOutcome)> done) override;

    struct Transfer;

private:
    void start(platform::HttpRequest request, bool is_get, std::function<void(platform::HttpOutcome)> done);
    void run();
    void begin(const std::shared_ptr<Transfer>& transfer);
    void forget(Transfer* transfer);
    friend struct TransferCallbacks;

    void* session_ = nullptr;  // HINTERNET, kept out of the header
    std::mutex mutex_;
    std::condition_variable wake_;  // something to start, or the client stops
    std::condition_variable idle_;  // a request was let go of
    bool stopping_ = false;
    std::deque<std::shared_ptr<Transfer>> waiting_;
    // Requests handed to WinHTTP, until it lets go of them.
    std::unordered_map<Transfer*, std::shared_ptr<Transfer>> in_flight_;
    std::thread thread_;
};

}  // namespace quib::windows_platform
