/*
 * Exercises WinHttpClient against real loopback servers. Each LoopbackServer accepts one
 * connection at a time on a port the system picks and records every raw request. It answers each
 * request from a script, or holds the socket open to act as a silent server. The post helper
 * blocks on a promise until the client answers on a WinHTTP thread, so each test can read back the
 * outcome and the bytes actually sent. Tests cover bodies, header order, statuses, long answers,
 * failure texts, a GET without a body, the environment's proxy, and dropping requests when the
 * client goes away.
 */
#include "core/platform/windows/winhttp_client.hpp"

#include <gtest/gtest.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quib::windows_platform {
namespace {

// A one-connection-at-a-time HTTP server on loopback with scripted answers.
// `answer` gets the whole request (head and body) and gives the whole reply,
// or no value to hold the connection open, unanswered, until the server goes.
class LoopbackServer {
public:
    using Answer = std::function<std::optional<std::string>(const std::string& request)>;

    explicit LoopbackServer(Answer answer) : answer_(std::move(answer)) {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        listen(listener_, 8);
        int length = sizeof(address);
        // The zeroed address asks for port 0, so the system chooses one, and getsockname reads the
        // chosen port back.
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }

    ~LoopbackServer() {
        // accept then fails, which makes serve return; the held sockets are closed too, so the
        // client sees those connections end.
        closesocket(listener_);  // ends accept()
        {
            std::lock_guard lock(mutex_);
            for (SOCKET held : held_) closesocket(held);
        }
        thread_.join();
        WSACleanup();
    }

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    int port() const { return port_; }

    std::vector<std::string> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    void serve() {
        for (;;) {
            const SOCKET client = accept(listener_, nullptr, nullptr);
            // Each connection is read and answered before the next accept.
            if (client == INVALID_SOCKET) return;
            const std::string request = read_request(client);
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(request);
            }
            if (const auto reply = answer_(request)) {
                send(client, reply->data(), static_cast<int>(reply->size()), 0);
                // Shutting down the sending side marks the end of the reply before the socket is
                // closed.
                shutdown(client, SD_SEND);
                closesocket(client);
            } else {
                std::lock_guard lock(mutex_);
                held_.push_back(client);
            }
        }
    }

    static std::string read_request(SOCKET client) {
        std::string data;
        char buffer[4096];
        for (;;) {
            const auto head_end = data.find("\r\n\r\n");
            if (head_end != std::string::npos) {
                std::size_t length = 0;
                const auto field = data.find("Content-Length: ");
                // 16 is the length of "Content-Length: ", matched case-sensitively and only inside
                // the head. For example, a head ending at offset 100 with Content-Length 12 needs
                // 116 bytes in all.
                if (field != std::string::npos && field < head_end) length = std::stoul(data.substr(field + 16));
                if (data.size() >= head_end + 4 + length) return data;
            }
            const int got = recv(client, buffer, sizeof(buffer), 0);
            // If the peer closes or an error occurs, whatever has arrived so far is returned.
            if (got <= 0) return data;
            data.append(buffer, static_cast<std::size_t>(got));
        }
    }

    Answer answer_;
    SOCKET listener_ = INVALID_SOCKET;
    int port_ = 0;
    std::mutex mutex_;
    std::vector<std::string> requests_;
    std::vector<SOCKET> held_;
    std::thread thread_;
};

// The reason phrase is a bare X; Connection: close makes the server's close end each exchange.
std::string reply(int status, const std::string& body) {
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

platform::HttpOutcome post(WinHttpClient& client, platform::HttpRequest request) {
    std::promise<platform::HttpOutcome> answered;
    client.post(std::move(request), [&answered](platform::HttpOutcome outcome) { answered.set_value(std::move(outcome)); });
    // Blocks until the callback, run on a WinHTTP thread, sets the promise; a request that is
    // never answered would hang the test here.
    return answered.get_future().get();
}

platform::HttpRequest request_to(const std::string& url, std::string body = "{}") {
    platform::HttpRequest request;
    request.url = url;
    request.body = std::move(body);
    // Every request gets a 20 s limit unless a test sets another.
    request.time_limit = std::chrono::seconds(20);
    return request;
}

TEST(WinHttpClient, PostsTheBodyWithTheHeadersInOrderAndAnswersStatusAndBody) {
    LoopbackServer server([](const std::string&) { return reply(200, "{\"seq\":7}"); });
    WinHttpClient client;
    auto request = request_to(server.url("/relay/send"), "{\"frame\":\"f\",\"mailboxId\":\"m\"}");
    request.headers = {{"Content-Type", "application/json"}, {"X-Device-Pubkey", "cGs="},
                       {"X-Timestamp", "1700000000"}, {"X-Signature", "c2ln"}};

    const auto outcome = post(client, request);
    ASSERT_TRUE(outcome) << outcome.error().message;
    EXPECT_EQ(outcome.value().status, 200);
    EXPECT_EQ(outcome.value().body, "{\"seq\":7}");

    const std::string sent = server.requests().at(0);
    EXPECT_EQ(sent.rfind("POST /relay/send HTTP/1.1\r\n", 0), 0u) << sent;
    const auto type = sent.find("Content-Type: application/json\r\n");
    const auto key = sent.find("X-Device-Pubkey: cGs=\r\n");
    const auto time = sent.find("X-Timestamp: 1700000000\r\n");
    const auto signature = sent.find("X-Signature: c2ln\r\n");
    ASSERT_NE(signature, std::string::npos) << sent;
    // Header order is checked by position in the raw request, because begin adds the headers in
    // the vector's order.
    EXPECT_TRUE(type < key && key < time && time < signature) << sent;
    EXPECT_EQ(sent.substr(sent.find("\r\n\r\n") + 4), "{\"frame\":\"f\",\"mailboxId\":\"m\"}");
}

TEST(WinHttpClient, EveryStatusIsAnAnswerWithItsBody) {
    // Statuses outside 2xx are answers too, not errors, each with its body.
    for (const int status : {201, 404, 503}) {
        SCOPED_TRACE(status);
        LoopbackServer server([status](const std::string&) { return reply(status, "why " + std::to_string(status)); });
        WinHttpClient client;
        const auto outcome = post(client, request_to(server.url("/relay/recv")));
        ASSERT_TRUE(outcome) << outcome.error().message;
        EXPECT_EQ(outcome.value().status, status);
        EXPECT_EQ(outcome.value().body, "why " + std::to_string(status));
    }
}

TEST(WinHttpClient, ALongAnswerArrivesWhole) {
    std::string body;
    // Numbers and commas until the body passes 300000 bytes, so it takes many reads to arrive.
    for (int i = 0; body.size() < 300000; ++i) body += std::to_string(i) + ",";
    LoopbackServer server([&body](const std::string&) { return reply(200, body); });
    WinHttpClient client;
    const auto outcome = post(client, request_to(server.url("/clip/list")));
    ASSERT_TRUE(outcome) << outcome.error().message;
    EXPECT_EQ(outcome.value().body, body);
}

TEST(WinHttpClient, NoAnswerIsAnErrorWithTheReason) {
    // A port that was listening a moment ago and is closed now.
    int closed_port = 0;
    {
        LoopbackServer gone([](const std::string&) { return std::nullopt; });
        // Destroying the server closed its listener, so connecting to this port is refused.
        closed_port = gone.port();
    }
    LoopbackServer silent([](const std::string&) { return std::nullopt; });
    LoopbackServer large([](const std::string&) { return reply(200, std::string(5000, 'x')); });

    struct Case {
        const char* name;
        platform::HttpRequest request;
        const char* reason;
    };
    auto over_limit = request_to(large.url("/"));
    over_limit.max_body = 1000;
    auto too_slow = request_to(silent.url("/relay/recv"));
    too_slow.time_limit = std::chrono::milliseconds(300);
    // Each reason is a substring of the failure text: "connect" from the refused connection,
    // "unusable URL" for a URL with no scheme or with ftp, the body limit, and the 300 ms limit
    // against a server that never answers.
    const Case cases[] = {
        {"refused", request_to("http://127.0.0.1:" + std::to_string(closed_port) + "/relay/send"), "connect"},
        {"unusable URL", request_to("relay.example/relay/send"), "unusable URL"},
        {"not http", request_to("ftp://127.0.0.1/relay/send"), "unusable URL"},
        {"larger than allowed", over_limit, "larger than 1000 bytes"},
        {"time limit", too_slow, "time limit of 300 ms"},
    };
    // One client serves every case in turn, so an earlier failure must not disturb later requests.
    WinHttpClient client;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto outcome = post(client, c.request);
        ASSERT_FALSE(outcome) << outcome.value().status;
        EXPECT_NE(outcome.error().message.find(c.reason), std::string::npos) << outcome.error().message;
    }
}

TEST(WinHttpClient, GetSendsNoBody) {
    LoopbackServer server([](const std::string&) { return reply(200, "{}"); });
    WinHttpClient client;
    std::promise<platform::HttpOutcome> answered;
    // The body "ignored" is dropped for a GET, so the request ends right after its head.
    client.get(request_to(server.url("/desktop/windows-x86_64/latest.json"), "ignored"),
               [&answered](platform::HttpOutcome outcome) { answered.set_value(std::move(outcome)); });
    ASSERT_TRUE(answered.get_future().get());
    const std::string sent = server.requests().at(0);
    EXPECT_EQ(sent.rfind("GET /desktop/windows-x86_64/latest.json HTTP/1.1\r\n", 0), 0u) << sent;
    EXPECT_EQ(sent.substr(sent.find("\r\n\r\n") + 4), "");
}

// The proxy variables are read per request: set, they send it through the
// proxy (an absolute URL on the request line); listed in NO_PROXY, direct.
TEST(WinHttpClient, TheEnvironmentsProxyIsUsedUnlessTheHostIsExempt) {
    LoopbackServer proxy([](const std::string&) { return reply(200, "via proxy"); });
    LoopbackServer origin([](const std::string&) { return reply(200, "direct"); });
    // Set before the client exists, but read only when each request begins.
    _putenv_s("HTTP_PROXY", ("http://127.0.0.1:" + std::to_string(proxy.port())).c_str());
    WinHttpClient client;

    _putenv_s("NO_PROXY", "");
    // relay.example is never resolved: the proxy receives the absolute URL and answers by itself.
    auto outcome = post(client, request_to("http://relay.example:3100/relay/send"));
    ASSERT_TRUE(outcome) << outcome.error().message;
    EXPECT_EQ(outcome.value().body, "via proxy");
    EXPECT_EQ(proxy.requests().at(0).rfind("POST http://relay.example:3100/relay/send HTTP/1.1\r\n", 0), 0u)
        << proxy.requests().at(0);

    _putenv_s("NO_PROXY", "127.0.0.1");
    outcome = post(client, request_to(origin.url("/relay/send")));
    ASSERT_TRUE(outcome) << outcome.error().message;
    EXPECT_EQ(outcome.value().body, "direct");

    // Cleared again so that later tests in the process see no proxy.
    _putenv_s("HTTP_PROXY", "");
    _putenv_s("NO_PROXY", "");
}

TEST(WinHttpClient, GoingAwayDropsTheRequestsInFlightUnanswered) {
    LoopbackServer silent([](const std::string&) { return std::nullopt; });
    std::atomic<bool> answered{false};
    {
        WinHttpClient client;
        auto request = request_to(silent.url("/relay/recv"));
        // Wine lets go of a cancelled request only when its step's time is
        // up; long enough that the request cannot run out of time first.
        request.time_limit = std::chrono::seconds(5);
        client.post(request, [&answered](platform::HttpOutcome) { answered = true; });
        // Until the server has the request, it may still be on its way.
        while (silent.requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The destructor cleared done before cancelling, so nothing was answered even though the
    // request was in flight.
    EXPECT_FALSE(answered);
}

}  // namespace
}  // namespace quib::windows_platform
