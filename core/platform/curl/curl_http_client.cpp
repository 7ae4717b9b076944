/*
 * Runs HTTP GET and POST requests on one background thread that drives a libcurl multi handle.
 * queue picks the proxy on the caller's thread: the environment first, then the desktop's answer,
 * else a direct connection. It then puts a Transfer on waiting_ and wakes the loop. Each loop turn
 * adds waiting transfers to the multi handle, performs, and passes each finished transfer's
 * outcome to its callback on the loop thread. While in flight, a transfer is owned through a raw
 * pointer in in_flight_ and found again through CURLOPT_PRIVATE; stop drops transfers still
 * waiting or in flight without calling their callbacks.
 */
#include "core/platform/curl/curl_http_client.hpp"

#include <curl/curl.h>

#include <cstdlib>

#include "core/platform/curl/proxy_environment.hpp"

namespace quib::curl_platform {
namespace {

CURLM* as_multi(void* multi) { return static_cast<CURLM*>(multi); }

struct Body {
    std::string bytes;
    std::size_t max = 0;  // 0: any size
    bool too_large = false;
};

// With max 100, 90 bytes held and a 20-byte chunk, 110 exceeds 100. The chunk is refused and
// too_large is set, which finish_done_transfers reports ahead of curl's own error code.
size_t append_body(char* data, size_t size, size_t count, void* target) {
    auto& body = *static_cast<Body*>(target);
    if (body.max != 0 && body.bytes.size() + size * count > body.max) {
        // Returning less than given ends the transfer.
        body.too_large = true;
        return 0;
    }
    body.bytes.append(data, size * count);
    return size * count;
}

// The first non-empty variable wins; nullptr leaves curl's default certificate store.
const char* ca_bundle_override() {
    for (const char* name : {"CURL_CA_BUNDLE", "SSL_CERT_FILE"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0') return value;
    }
    return nullptr;
}

}  // namespace

// Owns the easy handle and header list, both freed on destruction; error is filled by curl when a
// transfer fails.
struct CurlHttpClient::Transfer {
    platform::HttpRequest request;
    std::string proxy;  // "" goes direct
    bool is_get = false;
    std::function<void(platform::HttpOutcome)> done;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    Body response;
    char error[CURL_ERROR_SIZE] = {};

    ~Transfer() {
        if (easy != nullptr) curl_easy_cleanup(easy);
        curl_slist_free_all(headers);
    }
};

CurlHttpClient::CurlHttpClient(DesktopProxy* desktop_proxy) : desktop_proxy_(desktop_proxy) {
    // A function-local static, so global initialisation runs once per process however many clients
    // are made.
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)initialised;
    multi_ = curl_multi_init();
    // Started after multi_ exists, since the loop uses it at once.
    thread_ = std::thread([this] { run(); });
}

CurlHttpClient::~CurlHttpClient() {
    // Stopped first so the loop thread no longer touches the multi handle when it is cleaned up.
    stop();
    curl_multi_cleanup(as_multi(multi_));
}

void CurlHttpClient::stop() {
    {
        std::lock_guard lock(mutex_);
        // A second stop, such as the destructor's after an explicit call, does nothing.
        if (stopping_) return;
        stopping_ = true;
        waiting_.clear();
    }
    // Wakes curl_multi_poll so the loop sees stopping_ without waiting out its 1000 ms.
    curl_multi_wakeup(as_multi(multi_));
    thread_.join();
    // The loop thread has been joined, so in_flight_ is touched only here now.
    for (Transfer* transfer : in_flight_) {
        curl_multi_remove_handle(as_multi(multi_), transfer->easy);
        delete transfer;
    }
    in_flight_.clear();
}

std::string CurlHttpClient::proxy_for(const std::string& url) {
    if (auto chosen = proxy_from_environment(url)) return *chosen;
    if (desktop_proxy_ != nullptr) {
        if (auto chosen = desktop_proxy_->proxy_for(url)) return *chosen;
    }
    return "";
}

void CurlHttpClient::post(platform::HttpRequest request, std::function<void(platform::HttpOutcome)> done) {
    queue(std::move(request), false, std::move(done));
}

void CurlHttpClient::get(platform::HttpRequest request, std::function<void(platform::HttpOutcome)> done) {
    queue(std::move(request), true, std::move(done));
}

void CurlHttpClient::queue(platform::HttpRequest request, bool is_get,
                           std::function<void(platform::HttpOutcome)> done) {
    auto transfer = std::make_unique<Transfer>();
    transfer->is_get = is_get;
    // Here, on the caller's thread: the desktop's answer may take a moment,
    // and the transfer loop serves every other request meanwhile.
    transfer->proxy = proxy_for(request.url);
    transfer->request = std::move(request);
    transfer->done = std::move(done);
    {
        std::lock_guard lock(mutex_);
        // After stop the request is dropped and its callback is never called.
        if (stopping_) return;
        waiting_.push_back(std::move(transfer));
    }
    curl_multi_wakeup(as_multi(multi_));
}

void CurlHttpClient::run() {
    while (!stopping_) {
        start_waiting_transfers();
        int running = 0;
        curl_multi_perform(as_multi(multi_), &running);
        finish_done_transfers();
        // Sleeps up to 1000 ms or until activity or a wakeup from queue or stop.
        curl_multi_poll(as_multi(multi_), nullptr, 0, 1000, nullptr);
    }
}

void CurlHttpClient::start_waiting_transfers() {
    std::deque<std::unique_ptr<Transfer>> batch;
    {
        std::lock_guard lock(mutex_);
        // Swapped out so the lock is held only briefly and queue is not kept waiting on setup.
        batch.swap(waiting_);
    }
    for (auto& transfer : batch) {
        CURL* easy = curl_easy_init();
        transfer->easy = easy;
        const auto& request = transfer->request;
        for (const auto& [name, value] : request.headers) {
            transfer->headers = curl_slist_append(transfer->headers, (name + ": " + value).c_str());
        }
        // No "Expect: 100-continue" round trip before larger bodies.
        transfer->headers = curl_slist_append(transfer->headers, "Expect:");
        curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        if (transfer->is_get) {
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
            // Downloads may be served from elsewhere, but only over HTTPS.
            curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
            curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
            curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        } else {
            curl_easy_setopt(easy, CURLOPT_POST, 1L);
            // curl keeps a pointer rather than a copy; the body stays alive inside the Transfer
            // until it is deleted.
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        }
        transfer->response.max = request.max_body;
        if (request.max_body != 0) {
            // Lets curl refuse an answer whose announced length is already too large; append_body
            // enforces the limit on unannounced lengths.
            curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_body));
        }
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headers);
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(request.time_limit.count()));
        // Keeps curl from using signals for its timeouts, which a program with several threads
        // needs.
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, append_body);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer->response);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->error);
        curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer.get());
        // Chosen already; "" also keeps curl from reading the environment itself.
        curl_easy_setopt(easy, CURLOPT_PROXY, transfer->proxy.c_str());
        if (const char* bundle = ca_bundle_override()) curl_easy_setopt(easy, CURLOPT_CAINFO, bundle);
        curl_multi_add_handle(as_multi(multi_), easy);
        // Ownership passes to in_flight_ until finish_done_transfers or stop deletes it.
        in_flight_.insert(transfer.release());  // owned by the loop until it finishes
    }
}

void CurlHttpClient::finish_done_transfers() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(as_multi(multi_), &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        Transfer* raw = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &raw);
        // Ownership returns here, so the Transfer and its easy handle are freed at the end of this
        // iteration.
        std::unique_ptr<Transfer> transfer(raw);
        in_flight_.erase(raw);
        const CURLcode code = message->data.result;
        curl_multi_remove_handle(as_multi(multi_), transfer->easy);

        long status = 0;
        curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);
        const auto outcome = [&]() -> platform::HttpOutcome {
            if (transfer->response.too_large || code == CURLE_FILESIZE_EXCEEDED) {
                // A part of an answer is no answer to trust, whatever its status.
                return CoreError::other("the answer is larger than " + std::to_string(transfer->request.max_body) +
                                        " bytes");
            }
            if (code == CURLE_OK) return platform::HttpResponse{status, std::move(transfer->response.bytes)};
            // The server answered, then the body broke off: the request was
            // received (a retry would post a frame twice); what came of the
            // body is no text to trust.
            if (status != 0) return platform::HttpResponse{status, std::string()};
            // curl's own message for this transfer when it wrote one, else the generic text for
            // the code.
            return CoreError::other(transfer->error[0] != '\0' ? transfer->error : curl_easy_strerror(code));
        };
        // Called on the loop thread, so a slow callback delays every other transfer.
        transfer->done(outcome());
    }
}

}  // namespace quib::curl_platform
