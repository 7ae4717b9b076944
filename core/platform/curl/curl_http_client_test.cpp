#include "core/platform/curl/curl_http_client.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quib::curl_platform {
namespace {

using namespace std::chrono_literals;

// A plain HTTP server on loopback, one thread and poll(2): it answers a POST
// to /echo with its body, and never answers one to /hold, so those stay in
// flight until the client gives up on them.
class LoopbackServer {
public:
    LoopbackServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener_, 512) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            std::abort();
        port_ = ntohs(address.sin_port);
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) std::abort();
        stop_read_ = fds[0];
        stop_write_ = fds[1];
        thread_ = std::thread([this] { serve(); });
    }
    ~LoopbackServer() {
        const char byte = 0;
        [[maybe_unused]] auto written = ::write(stop_write_, &byte, 1);
        thread_.join();
        for (const auto& [fd, request] : connections_) ::close(fd);
        for (int fd : {listener_, stop_read_, stop_write_}) ::close(fd);
    }

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
    void serve() {
        for (;;) {
            std::vector<pollfd> watched{{stop_read_, POLLIN, 0}, {listener_, POLLIN, 0}};
            for (const auto& [fd, request] : connections_) watched.push_back({fd, POLLIN, 0});
            if (::poll(watched.data(), watched.size(), -1) < 0) continue;
            if (watched[0].revents != 0) return;
            if (watched[1].revents != 0) {
                const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) connections_[fd] = {};
            }
            for (std::size_t i = 2; i < watched.size(); ++i) {
                if (watched[i].revents != 0) read_from(watched[i].fd);
            }
        }
    }

    void read_from(int fd) {
        char buffer[4096];
        const auto got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) {
            ::close(fd);
            connections_.erase(fd);
            return;
        }
        auto& request = connections_[fd];
        request.append(buffer, static_cast<std::size_t>(got));
        const auto head_end = request.find("\r\n\r\n");
        if (head_end == std::string::npos) return;
        const auto length_at = request.find("Content-Length: ");
        const std::size_t length = length_at == std::string::npos ? 0 : std::strtoul(request.c_str() + length_at + 16, nullptr, 10);
        if (request.size() < head_end + 4 + length) return;
        if (request.starts_with("POST /hold ")) return;  // held until the client goes
        const std::string body = request.substr(head_end + 4, length);
        const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                                   "\r\nConnection: close\r\n\r\n" + body;
        [[maybe_unused]] auto written = ::write(fd, answer.data(), answer.size());
        ::close(fd);
        connections_.erase(fd);
    }

    int listener_ = -1;
    int stop_read_ = -1;
    int stop_write_ = -1;
    std::uint16_t port_ = 0;
    std::map<int, std::string> connections_;  // the serving thread's alone
    std::thread thread_;
};

// What came back, from the client's thread, and a wait for it.
struct Answers {
    std::mutex mutex;
    std::condition_variable arrived;
    std::map<std::string, int> times_answered;
    std::vector<std::string> wrong;

    void note(const std::string& sent, const platform::HttpOutcome& outcome) {
        std::lock_guard lock(mutex);
        ++times_answered[sent];
        if (!outcome || outcome.value().status != 200 || outcome.value().body != sent) wrong.push_back(sent);
        arrived.notify_all();
    }
    bool wait_for(std::size_t count) {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, 120s, [&] { return times_answered.size() >= count; });
    }
};

platform::HttpRequest request(std::string url, std::string body, std::chrono::milliseconds limit = 60s) {
    return {std::move(url), {{"Content-Type", "text/plain"}}, std::move(body), limit, 0};
}

// Many callers at once on one transfer thread: each answer reaches its own
// caller once, with its own body, whatever the interleaving.
TEST(CurlHttpClient, ManyCallsFromManyThreadsAreEachAnsweredOnceWithTheirOwnAnswer) {
    LoopbackServer server;
    Answers answers;
    CurlHttpClient client;  // last: its thread joined before what it answers into goes
    constexpr int kThreads = 8;
    constexpr int kCallsEach = 25;
    std::vector<std::thread> callers;
    for (int t = 0; t < kThreads; ++t) {
        callers.emplace_back([&, t] {
            for (int n = 0; n < kCallsEach; ++n) {
                const std::string body = "call-" + std::to_string(t) + "-" + std::to_string(n);
                client.post(request(server.url("/echo"), body),
                            [&answers, body](platform::HttpOutcome outcome) { answers.note(body, outcome); });
            }
        });
    }
    for (auto& caller : callers) caller.join();
    ASSERT_TRUE(answers.wait_for(kThreads * kCallsEach));
    client.stop();
    std::lock_guard lock(answers.mutex);
    EXPECT_EQ(answers.wrong, std::vector<std::string>{});
    for (const auto& [body, times] : answers.times_answered) EXPECT_EQ(times, 1) << body;
}

// Stopping while calls are in flight and others are being posted, from
// other threads: the held ones are dropped unanswered, nothing answers after
// the stop has returned, and posting after it is harmless.
TEST(CurlHttpClient, AStopAmidCallsInFlightAndBeingPostedDropsThemCleanly) {
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        LoopbackServer server;
        Answers answers;
        std::atomic<bool> stopped{false};
        std::atomic<int> answered_after_stop{0};
        auto client = std::make_unique<CurlHttpClient>();
        auto post = [&](const std::string& path, const std::string& body) {
            client->post(request(server.url(path), body), [&, body](platform::HttpOutcome outcome) {
                if (stopped.load()) ++answered_after_stop;
                answers.note(body, outcome);
            });
        };
        for (int n = 0; n < 20; ++n) post("/hold", "held-" + std::to_string(n));
        for (int n = 0; n < 20; ++n) post("/echo", "early-" + std::to_string(n));
        ASSERT_TRUE(answers.wait_for(20));  // the echoes; the held ones wait

        std::atomic<bool> go{false};
        std::vector<std::thread> posters;
        for (int t = 0; t < 4; ++t) {
            posters.emplace_back([&, t] {
                while (!go.load()) std::this_thread::yield();
                for (int n = 0; n < 30; ++n) post(n % 2 == 0 ? "/hold" : "/echo", "late-" + std::to_string(t * 100 + n));
            });
        }
        go.store(true);
        client->stop();
        stopped.store(true);
        for (auto& poster : posters) poster.join();
        client.reset();

        std::lock_guard lock(answers.mutex);
        EXPECT_EQ(answered_after_stop.load(), 0);
        for (int n = 0; n < 20; ++n) EXPECT_EQ(answers.times_answered.count("held-" + std::to_string(n)), 0u);
        for (const auto& [body, times] : answers.times_answered) EXPECT_EQ(times, 1) << body;
        EXPECT_EQ(answers.wrong, std::vector<std::string>{});
    }
}

// A call whose time is up ends with an error while its neighbours are
// answered: one transfer giving up cancels no other.
TEST(CurlHttpClient, CallsThatRunOutOfTimeFailAloneWhileOthersAreAnswered) {
    LoopbackServer server;
    std::mutex mutex;
    std::condition_variable arrived;
    int timed_out = 0;
    int echoed = 0;
    CurlHttpClient client;  // last: its thread joined before what it answers into goes
    for (int n = 0; n < 30; ++n) {
        const bool hold = n % 3 == 0;
        const std::string body = "call-" + std::to_string(n);
        client.post(request(server.url(hold ? "/hold" : "/echo"), body, hold ? 300ms : 60s),
                    [&, hold, body](platform::HttpOutcome outcome) {
                        std::lock_guard lock(mutex);
                        if (hold && !outcome) ++timed_out;
                        if (!hold && outcome && outcome.value().body == body) ++echoed;
                        arrived.notify_all();
                    });
    }
    std::unique_lock lock(mutex);
    ASSERT_TRUE(arrived.wait_for(lock, 120s, [&] { return timed_out + echoed == 30; }))
        << timed_out << " timed out, " << echoed << " echoed";
    EXPECT_EQ(timed_out, 10);
    EXPECT_EQ(echoed, 20);
}

}  // namespace
}  // namespace quib::curl_platform
