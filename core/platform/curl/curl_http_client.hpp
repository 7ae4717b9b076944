#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "core/platform/curl/desktop_proxy.hpp"
#include "core/platform/http_client.hpp"

namespace quib::curl_platform {

// HTTP(S) through libcurl: one thread runs a curl multi loop for every
// request in flight, so long polls cost a connection, not a thread. The
// proxy of each request comes from the environment's proxy variables (see
// proxy_from_environment), else from the desktop's own setting; certificates
// are verified against the system's trust store, or against the bundle named
// by CURL_CA_BUNDLE or SSL_CERT_FILE when one is set. A failure after the
// answer's status arrived answers that status with an empty body: the
// request did reach the server.
class CurlHttpClient final : public platform::HttpClient {
public:
    explicit CurlHttpClient(DesktopProxy* desktop_proxy = nullptr);
    ~CurlHttpClient() override;

    // Ends the transfer loop and drops the requests in flight unanswered, as
    // well as every request posted later: at quit, before what the answers
    // would call into goes.
    void stop();
    CurlHttpClient(const CurlHttpClient&) = delete;
    CurlHttpClient& operator=(const CurlHttpClient&) = delete;

    void post(platform::HttpRequest request, std::function<void(platform::HttpOutcome)> done) override;
    void get(platform::HttpRequest request, std::function<void(platform::HttpOutcome)> done) override;

private:
    struct Transfer;
    void queue(platform::HttpRequest request, bool is_get, std::function<void(platform::HttpOutcome)> done);
    void run();
    void start_waiting_transfers();
    void finish_done_transfers();

    std::string proxy_for(const std::string& url);

    DesktopProxy* desktop_proxy_;
    void* multi_ = nullptr;  // CURLM*, kept out of the header
    std::mutex mutex_;
    std::deque<std::unique_ptr<Transfer>> waiting_;
    std::unordered_set<Transfer*> in_flight_;  // touched by the loop thread only
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace quib::curl_platform
