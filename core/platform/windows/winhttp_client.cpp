/*
 * Runs HTTP requests through WinHTTP asynchronously. post and get queue a Transfer; the client's
 * own thread starts it with begin and watches its overall deadline; TransferCallbacks::on_status
 * then moves it through sending, headers and reading the body in chunks. Each Transfer is
 * registered in in_flight_ under the raw pointer WinHTTP carries as its context. It stays there
 * until WinHTTP reports the request handle closing, when forget drops it and closes its connection
 * and any private session. finish answers a request at most once, whether a callback, the deadline
 * watch or the destructor reaches it first, and then closes the handle, which ends the chain.
 */
#include "core/platform/windows/winhttp_client.hpp"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "core/platform/curl/proxy_environment.hpp"
#include "core/platform/windows/utf16.hpp"
#include "core/platform/windows/windows_error.hpp"

namespace quib::windows_platform {
namespace {

using Clock = std::chrono::steady_clock;

// WinHTTP's own errors (12000 and up) are not in the system's message table.
std::string winhttp_error_text(DWORD code) {
    switch (code) {
        case ERROR_WINHTTP_TIMEOUT: return "the operation timed out (12002)";
        case ERROR_WINHTTP_INVALID_URL: return "the URL is invalid (12005)";
        case ERROR_WINHTTP_UNRECOGNIZED_SCHEME: return "the URL's scheme is not http or https (12006)";
        case ERROR_WINHTTP_NAME_NOT_RESOLVED: return "the server name could not be resolved (12007)";
        case ERROR_WINHTTP_OPERATION_CANCELLED: return "the operation was cancelled (12017)";
        case ERROR_WINHTTP_CANNOT_CONNECT: return "could not connect to the server (12029)";
        case ERROR_WINHTTP_CONNECTION_ERROR: return "the connection was reset or ended (12030)";
        case ERROR_WINHTTP_INVALID_SERVER_RESPONSE: return "the server's answer is not HTTP (12152)";
        case ERROR_WINHTTP_SECURE_FAILURE: return "the server's certificate or TLS handshake was refused (12175)";
        case ERROR_WINHTTP_SECURE_INVALID_CA: return "the server's certificate is not trusted (12045)";
        case ERROR_WINHTTP_SECURE_CHANNEL_ERROR: return "the TLS connection could not be set up (12157)";
        case ERROR_WINHTTP_SECURE_CERT_CN_INVALID: return "the server's certificate names another host (12038)";
        case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID: return "the server's certificate has expired (12037)";
        default: break;
    }
    // Codes without a case above: those still in WinHTTP's range give a bare number, so 12001
    // becomes "WinHTTP error 12001"; any other code goes to the system's message table.
    return code >= 12000 && code < 13000 ? "WinHTTP error " + std::to_string(code) : error_text(code);
}

std::string time_limit_text(std::chrono::milliseconds limit) {
    return "the request took longer than its time limit of " + std::to_string(limit.count()) + " ms";
}

}  // namespace

// One request, from queueing until WinHTTP lets go of it. Its address is the WinHTTP context
// value, so in_flight_ keeps it alive while callbacks may arrive. mutex guards finished, closing
// and done against the callback threads, the client's thread and the destructor.
struct WinHttpClient::Transfer {
    WinHttpClient* client = nullptr;
    platform::HttpRequest request;
    bool is_get = false;
    std::function<void(platform::HttpOutcome)> done;
    // Set under the client's mutex when the request is handed to WinHTTP; run resets it once it
    // has failed the request for passing it, so the request is reported only once.
    std::optional<Clock::time_point> deadline;

    HINTERNET own_session = nullptr;  // when the environment names the proxy
    HINTERNET connection = nullptr;
    // The request handle; while it is null, begin has not opened a request, and close has nothing
    // to cancel.
    HINTERNET handle = nullptr;
    std::mutex mutex;
    bool finished = false;
    bool closing = false;

    // Touched only by the chain of completions, one at a time.
    long status = 0;
    bool have_status = false;
    std::string body;
    // Buffer for the read in progress: resized to the available byte count before each read, then
    // appended to body on completion.
    std::vector<char> chunk;

    // Answers once (unless the client is stopping), then lets go of the request.
    void finish(platform::HttpOutcome outcome) {
        std::function<void(platform::HttpOutcome)> answer;
        {
            std::lock_guard lock(mutex);
            if (finished) return;
            finished = true;
            // Moving done out under the lock means a second finish, or the destructor's clearing,
            // finds nothing to call; the answer itself runs outside the lock.
            answer = std::move(done);
        }
        if (answer) answer(std::move(outcome));
        // Closing the handle cancels any step still running, and the handle-closing callback that
        // follows leads to forget.
        close();
    }

    // No answer arrived: the reason; after the status, that status.
    void fail(const std::string& reason) {
        if (have_status) {
            // Whatever part of the body was read is dropped; a failure after the headers answers
            // only the status.
            finish(platform::HttpResponse{status, std::string()});
        } else {
            finish(CoreError::other(reason));
        }
    }

    // WinHTTP's step limits equal the request's own (see begin), so a step
    // running out is the request's limit passing, whichever watch saw it
    // first: one text for both.
    void fail_with(DWORD code) {
        // A socket-level WSAETIMEDOUT counts as a timeout too, so it gets the same time-limit
        // text.
        const bool timed_out = code == ERROR_WINHTTP_TIMEOUT || code == WSAETIMEDOUT;
        if (timed_out && request.time_limit.count() > 0) {
            fail(time_limit_text(request.time_limit));
        } else {
            fail(winhttp_error_text(code));
        }
    }

    void close() {
        HINTERNET closing_handle = nullptr;
        {
            std::lock_guard lock(mutex);
            // The closing flag lets finish and the destructor both call close while WinHTTP sees a
            // single close.
            if (closing || handle == nullptr) return;
            closing = true;
            closing_handle = handle;
        }
        WinHttpCloseHandle(closing_handle);
    }

    void read_more() {
        if (!WinHttpQueryDataAvailable(handle, nullptr)) fail_with(GetLastError());
    }
};

// WinHTTP calls this on its own threads for every step of every request.
struct TransferCallbacks {
    static void CALLBACK on_status(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
        // A zero context marks a handle the client does not track, such as a request begin closed
        // itself.
        auto* transfer = reinterpret_cast<WinHttpClient::Transfer*>(context);
        if (transfer == nullptr) return;
        switch (status) {
            case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
                if (!WinHttpReceiveResponse(handle, nullptr)) transfer->fail_with(GetLastError());
                break;
            case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE: {
                DWORD code = 0;
                DWORD size = sizeof(code);
                if (!WinHttpQueryHeaders(handle, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                         WINHTTP_HEADER_NAME_BY_INDEX, &code, &size, WINHTTP_NO_HEADER_INDEX)) {
                    transfer->fail_with(GetLastError());
                    break;
                }
                // From here on, a failure answers with this status instead of an error (see fail).
                transfer->status = static_cast<long>(code);
                transfer->have_status = true;
                transfer->read_more();
                break;
            }
            case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE: {
                const DWORD available = *static_cast<DWORD*>(info);
                // Zero bytes available means the whole answer has been read.
                if (available == 0) {
                    transfer->finish(platform::HttpResponse{transfer->status, std::move(transfer->body)});
                    break;
                }
                transfer->chunk.resize(available);
                if (!WinHttpReadData(handle, transfer->chunk.data(), available, nullptr)) {
                    transfer->fail_with(GetLastError());
                }
                break;
            }
            case WINHTTP_CALLBACK_STATUS_READ_COMPLETE: {
                if (length == 0) {
                    transfer->finish(platform::HttpResponse{transfer->status, std::move(transfer->body)});
                    break;
                }
                transfer->body.append(transfer->chunk.data(), length);
                const std::size_t limit = transfer->request.max_body;
                // A max_body of 0 means no limit. With 1000, a 5000-byte answer fails as soon as
                // the bytes gathered pass 1000, without reading the rest.
                if (limit != 0 && transfer->body.size() > limit) {
                    transfer->finish(CoreError::other("the answer is larger than " + std::to_string(limit) + " bytes"));
                    break;
                }
                transfer->read_more();
                break;
            }
            case WINHTTP_CALLBACK_STATUS_REDIRECT: {
                // A GET follows redirects to HTTPS addresses only.
                const std::wstring_view target(static_cast<const wchar_t*>(info), length);
                if (target.size() < 8 || _wcsnicmp(target.data(), L"https://", 8) != 0) {
                    transfer->finish(CoreError::other("refused to follow a redirect to a non-HTTPS address"));
                }
                break;
            }
            case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
                transfer->fail_with(static_cast<WINHTTP_ASYNC_RESULT*>(info)->dwError);
                break;
            case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
                // The last word about the request: nothing calls back for it after this.
                if (handle == transfer->handle) transfer->client->forget(transfer);
                break;
            default:
                break;
        }
    }
};

namespace {

// Every session of the client: our callback, and TLS 1.2 or 1.3 (what the
// relay speaks; older Windows builds and Wine default to less).
void prepare_session(HINTERNET session) {
    DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
    if (!WinHttpSetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof(protocols))) {
        protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;  // before TLS 1.3 was known
        WinHttpSetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof(protocols));
    }
    // The callback is set on the session, so requests opened from it report to on_status; the
    // handles flag brings HANDLE_CLOSING, on which forget depends.
    WinHttpSetStatusCallback(
        session, &TransferCallbacks::on_status,
        WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES | WINHTTP_CALLBACK_FLAG_REDIRECT, 0);
}

struct CrackedUrl {
    bool secure = false;
    std::wstring host;
    INTERNET_PORT port = 0;
    std::wstring path;  // with the query
};

std::optional<CrackedUrl> crack(const std::string& url) {
    const std::wstring wide = to_utf16(url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof(parts);
    parts.dwSchemeLength = static_cast<DWORD>(-1);
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (wide.empty() || !WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts)) return std::nullopt;
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) return std::nullopt;
    if (parts.dwHostNameLength == 0) return std::nullopt;
    CrackedUrl cracked;
    cracked.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    cracked.host.assign(parts.lpszHostName, parts.dwHostNameLength);
    cracked.port = parts.nPort;
    cracked.path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
    cracked.path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (cracked.path.empty()) cracked.path = L"/";
    return cracked;
}

// An HTTP proxy's URL as WinHTTP names a proxy: "host:port".
std::optional<std::wstring> winhttp_proxy_name(std::string proxy) {
    const auto scheme_end = proxy.find("://");
    if (scheme_end != std::string::npos) {
        std::string scheme = proxy.substr(0, scheme_end);
        std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
        if (scheme != "http") return std::nullopt;
        proxy.erase(0, scheme_end + 3);
    }
    while (!proxy.empty() && proxy.back() == '/') proxy.pop_back();
    if (proxy.empty() || proxy.find('/') != std::string::npos || proxy.find('@') != std::string::npos) {
        return std::nullopt;
    }
    return to_utf16(proxy);
}

}  // namespace

WinHttpClient::WinHttpClient() {
    // The Internet Settings' proxy, as the user set it (Windows 8.1 and
    // later); where WinHTTP does not know that mode, its own default.
    session_ = WinHttpOpen(L"QuibSecurity", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                           WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
    if (session_ == nullptr) {
        session_ = WinHttpOpen(L"QuibSecurity", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                               WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
    }
    // If neither access type opens a session, session_ stays null and begin refuses every request.
    if (session_ != nullptr) prepare_session(static_cast<HINTERNET>(session_));
    // The thread starts only after session_ is settled, because begin on that thread reads it.
    thread_ = std::thread([this] { run(); });
}

WinHttpClient::~WinHttpClient() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock so that run, which tests stopping_ while holding it, cannot miss the
        // wake-up.
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();

    std::vector<std::shared_ptr<Transfer>> open;
    {
        std::lock_guard lock(mutex_);
        // Queued requests never reached WinHTTP; dropping them leaves their callbacks uncalled.
        waiting_.clear();
        for (auto& [raw, transfer] : in_flight_) open.push_back(transfer);
    }
    for (auto& transfer : open) {
        {
            std::lock_guard lock(transfer->mutex);
            // With finished set and done cleared, a completion already running on a WinHTTP thread
            // finds nothing to answer.
            transfer->finished = true;  // unanswered
            transfer->done = nullptr;
        }
        transfer->close();
    }
    open.clear();
    {
        std::unique_lock lock(mutex_);
        // Each request's HANDLE_CLOSING calls forget, which empties in_flight_ and signals idle_.
        // The session is closed only after that, so no request callback is still due when the
        // session goes.
        idle_.wait(lock, [this] { return in_flight_.empty(); });
    }
    if (session_ != nullptr) WinHttpCloseHandle(session_);
}

void WinHttpClient::post(platform::HttpRequest request, std::function<void(platform::HttpOutcome)> done) {
    start(std::move(request), false, std::move(done));
}

void WinHttpClient::get(platform::HttpRequest request, std::function<void(platform::HttpOutcome)> done) {
    start(std::move(request), true, std::move(done));
}

void WinHttpClient::start(platform::HttpRequest request, bool is_get,
                          std::function<void(platform::HttpOutcome)> done) {
    auto transfer = std::make_shared<Transfer>();
    transfer->client = this;
    transfer->request = std::move(request);
    transfer->is_get = is_get;
    transfer->done = std::move(done);
    {
        std::lock_guard lock(mutex_);
        // Once the client is stopping, a new request is dropped and done is never called.
        if (stopping_) return;
        waiting_.push_back(std::move(transfer));
    }
    wake_.notify_all();
}

// The client's own thread: starts what was posted (so that no answer is
// given on the caller's thread) and cancels what has run out of time.
void WinHttpClient::run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        // The earliest deadline among the requests in flight decides how long to sleep; with none,
        // only new work or stopping wakes the thread.
        std::optional<Clock::time_point> next;
        for (const auto& [raw, transfer] : in_flight_) {
            if (transfer->deadline && (!next || *transfer->deadline < *next)) next = transfer->deadline;
        }
        const auto ready = [this] { return stopping_ || !waiting_.empty(); };
        if (next) {
            wake_.wait_until(lock, *next, ready);
        } else {
            wake_.wait(lock, ready);
        }
        if (stopping_) break;

        std::deque<std::shared_ptr<Transfer>> starting;
        // Taking the whole queue lets the lock be released while begin talks to WinHTTP.
        starting.swap(waiting_);
        std::vector<std::shared_ptr<Transfer>> overdue;
        const auto now = Clock::now();
        for (auto& [raw, transfer] : in_flight_) {
            if (transfer->deadline && *transfer->deadline <= now) {
                overdue.push_back(transfer);
                transfer->deadline.reset();
            }
        }
        // begin and finish run without mutex_ held: begin takes it itself, and answers run caller
        // code that may call post or get, whose start takes it.
        lock.unlock();
        for (auto& transfer : starting) begin(transfer);
        for (auto& transfer : overdue) {
            // Answering and closing the handle cancels the WinHTTP request; any callback that
            // comes later finds it finished.
            transfer->finish(CoreError::other(time_limit_text(transfer->request.time_limit)));
        }
        starting.clear();
        overdue.clear();
        lock.lock();
    }
}

void WinHttpClient::begin(const std::shared_ptr<Transfer>& transfer) {
    // Fails a request that never reached in_flight_. It answers on this thread and closes only the
    // handles begin opened so far, because no forget will run for this request.
    const auto refuse = [&](const std::string& reason) {
        std::function<void(platform::HttpOutcome)> answer = std::move(transfer->done);
        transfer->finished = true;
        if (transfer->connection != nullptr) WinHttpCloseHandle(transfer->connection);
        if (transfer->own_session != nullptr) WinHttpCloseHandle(transfer->own_session);
        transfer->connection = transfer->own_session = nullptr;
        if (answer) answer(CoreError::other(reason));
    };
    if (session_ == nullptr) return refuse("WinHTTP is not available");
    const auto url = crack(transfer->request.url);
    if (!url) return refuse("unusable URL: " + transfer->request.url);

    std::optional<std::wstring> proxy;
    bool direct = false;
    // The proxy variables are read for each request, so a change applies to the next request. An
    // empty value means going direct; no value keeps the proxy setting of session_.
    if (const auto named = curl_platform::proxy_from_environment(transfer->request.url)) {
        if (named->empty()) {
            direct = true;
        } else {
            proxy = winhttp_proxy_name(*named);
            if (!proxy) return refuse("unsupported proxy (only http:// proxies are): " + *named);
        }
    }

    // The environment's choice gets a session of its own (a request's own
    // proxy option is not honoured everywhere: Wine ignores it).
    HINTERNET session = static_cast<HINTERNET>(session_);
    if (proxy || direct) {
        transfer->own_session =
            WinHttpOpen(L"QuibSecurity", direct ? WINHTTP_ACCESS_TYPE_NO_PROXY : WINHTTP_ACCESS_TYPE_NAMED_PROXY,
                        direct ? WINHTTP_NO_PROXY_NAME : proxy->c_str(), WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
        if (transfer->own_session == nullptr) return refuse(winhttp_error_text(GetLastError()));
        prepare_session(transfer->own_session);
        session = transfer->own_session;
    }
    transfer->connection = WinHttpConnect(session, url->host.c_str(), url->port, 0);
    if (transfer->connection == nullptr) return refuse(winhttp_error_text(GetLastError()));
    HINTERNET request =
        WinHttpOpenRequest(transfer->connection, transfer->is_get ? L"GET" : L"POST", url->path.c_str(), nullptr,
                           WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, url->secure ? WINHTTP_FLAG_SECURE : 0);
    if (request == nullptr) return refuse(winhttp_error_text(GetLastError()));

    // Every callback for this request receives the Transfer's address as its context; in_flight_
    // keeps the Transfer alive until forget.
    auto context = reinterpret_cast<DWORD_PTR>(transfer.get());
    WinHttpSetOption(request, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof(context));
    if (transfer->is_get) {
        // A GET follows at most 5 redirects, and on_status checks each one for HTTPS.
        DWORD most = 5;
        WinHttpSetOption(request, WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &most, sizeof(most));
    } else {
        // A signed POST goes where it was addressed or nowhere.
        DWORD no_redirects = WINHTTP_DISABLE_REDIRECTS;
        WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &no_redirects, sizeof(no_redirects));
    }
    const auto limit = transfer->request.time_limit;
    if (limit.count() > 0) {
        // WinHTTP's own limits each cover one step; ours covers them all.
        // They still matter: a cancelled request is let go of only once its
        // step has ended (under Wine, at least), so none may wait longer.
        const int step = static_cast<int>(std::min<long long>(limit.count(), 0x7fffffff));
        WinHttpSetTimeouts(request, step, step, step, step);
        DWORD response_step = static_cast<DWORD>(step);
        WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &response_step, sizeof(response_step));
    }

    std::wstring headers;
    // Headers are added in the request's order, one CRLF-terminated line each, such as
    // "Content-Type: application/json\r\n".
    for (const auto& [name, value] : transfer->request.headers) headers += to_utf16(name + ": " + value + "\r\n");
    if (!headers.empty() &&
        !WinHttpAddRequestHeaders(request, headers.c_str(), static_cast<DWORD>(headers.size()), WINHTTP_ADDREQ_FLAG_ADD)) {
        const DWORD code = GetLastError();
        DWORD_PTR none = 0;  // its closing is nobody's business
        // With a zero context, on_status returns at once for this handle's closing and never reads
        // the Transfer, which run releases after begin returns.
        WinHttpSetOption(request, WINHTTP_OPTION_CONTEXT_VALUE, &none, sizeof(none));
        WinHttpCloseHandle(request);
        return refuse(winhttp_error_text(code));
    }

    {
        std::lock_guard lock(mutex_);
        // The deadline starts at handing over. The Transfer is registered before sending, so the
        // first callback already finds it in in_flight_.
        if (limit.count() > 0) transfer->deadline = Clock::now() + limit;
        transfer->handle = request;
        in_flight_.emplace(transfer.get(), transfer);
    }
    std::string& body = transfer->request.body;
    // A GET sends no body, whatever the request carried.
    if (transfer->is_get) body.clear();
    void* data = body.empty() ? WINHTTP_NO_REQUEST_DATA : body.data();
    const auto size = static_cast<DWORD>(body.size());
    // WinHTTP may read the body after this call returns; the body lives in the Transfer, which
    // in_flight_ keeps alive. The total length equals the body, so no further data is written.
    if (!WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, data, size, size, context)) {
        // If sending cannot even start, finish closes the handle, and the closing callback forgets
        // the request.
        transfer->fail_with(GetLastError());
    }
}

// Runs on the request handle's closing. It removes the entry, wakes a destructor waiting on idle_,
// then closes the connection and any own session, which only this Transfer used; a second call
// finds nothing and returns.
void WinHttpClient::forget(Transfer* transfer) {
    std::shared_ptr<Transfer> kept;
    {
        std::lock_guard lock(mutex_);
        const auto found = in_flight_.find(transfer);
        if (found == in_flight_.end()) return;
        kept = std::move(found->second);
        in_flight_.erase(found);
    }
    idle_.notify_all();
    if (kept->connection != nullptr) WinHttpCloseHandle(kept->connection);
    if (kept->own_session != nullptr) WinHttpCloseHandle(kept->own_session);
    kept->connection = kept->own_session = nullptr;
}

}  // namespace quib::windows_platform
