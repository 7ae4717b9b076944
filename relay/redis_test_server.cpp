/*
 * Runs a private redis-server as a child process for tests. The constructor makes a scratch folder
 * under /tmp, asks the kernel for a free loopback port, then forks and execs redis-server on it
 * with nothing saved, and polls with PING until it answers. stop kills the child and reaps it;
 * start can launch it again on the same port and folder; pause and resume freeze and thaw it with
 * signals. pid_ at -1 marks that no child is running, and stop, pause and resume check it first.
 */
#include "relay/redis_test_server.hpp"

#include <hiredis/hiredis.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace quib::relay_service::testing {
namespace {

// Binding to port 0 lets the kernel choose a port. Closing the socket releases the port, so
// another process can take it before redis-server binds; start then sees the child end and throws.
std::uint16_t free_loopback_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0) ::close(fd);
        throw std::runtime_error("no free loopback port");
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

// These deleters let unique_ptr free the context and reply on every return path, including a
// throw.
struct ContextFree {
    void operator()(redisContext* context) const { redisFree(context); }
};
using Context = std::unique_ptr<redisContext, ContextFree>;
struct ReplyFree {
    void operator()(redisReply* reply) const { freeReplyObject(reply); }
};
using Reply = std::unique_ptr<redisReply, ReplyFree>;

Context connect(std::uint16_t port) {
    Context context(redisConnect("127.0.0.1", port));
    // A null context and one with err set are both turned into nullptr, so callers make a single
    // check.
    if (!context || context->err != 0) return nullptr;
    return context;
}

}  // namespace

RedisTestServer::RedisTestServer() {
    // mkdtemp rewrites the XXXXXX in place, so the pattern has to be a writable array and not a
    // string literal.
    char pattern[] = "/tmp/quib-redis.XXXXXX";
    if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("cannot make a scratch folder for redis-server");
    dir_ = pattern;
    port_ = free_loopback_port();
    start();
}

void RedisTestServer::start() {
    const std::string port = std::to_string(port_);
    // An empty --save turns snapshots off and --appendonly no turns the log file off, so nothing
    // outlives the scratch folder.
    std::vector<std::string> args{"redis-server", "--port", port, "--bind", "127.0.0.1", "--dir", dir_,
                                  "--save", "", "--appendonly", "no", "--loglevel", "warning", "--logfile",
                                  dir_ + "/redis.log"};
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("cannot start redis-server");
    if (pid_ == 0) {
        // Ends with the test process, however that ends.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        ::execvp("redis-server", argv.data());
        // Reached only if exec failed; _Exit skips the destructors and atexit handlers the child
        // inherited from the test process.
        std::_Exit(127);
    }
    // Wait for it to answer, or for it to end (a port taken in between, no program).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // With WNOHANG this returns the PID only once the child has ended, so a failed start is
        // reported at once rather than after 30 s.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("redis-server ended before it answered (see " + dir_ + "/redis.log)");
        }
        if (auto context = connect(port_)) {
            Reply reply(static_cast<redisReply*>(redisCommand(context.get(), "PING")));
            if (reply && reply->type == REDIS_REPLY_STATUS) return;
        }
        // At 10 ms per try, the 30 s deadline allows about 3000 tries.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    throw std::runtime_error("redis-server did not answer within 30 s (see " + dir_ + "/redis.log)");
}

void RedisTestServer::stop() {
    // The guard makes a repeated stop, or a stop after a failed start, do nothing.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

void RedisTestServer::pause() {
    if (pid_ > 0) ::kill(pid_, SIGSTOP);
}

void RedisTestServer::resume() {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
}

RedisTestServer::~RedisTestServer() {
    stop();
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing.
    std::filesystem::remove_all(dir_, ignored);
}

std::string RedisTestServer::get(const std::string& key) const {
    auto context = connect(port_);
    // An unreachable server, a missing key and a value that is not a string all give "".
    if (!context) return {};
    // %b passes a pointer and a length, so the key may hold spaces or NUL bytes.
    Reply reply(static_cast<redisReply*>(redisCommand(context.get(), "GET %b", key.data(), key.size())));
    if (!reply || reply->type != REDIS_REPLY_STRING) return {};
    return std::string(reply->str, reply->len);
}

}  // namespace quib::relay_service::testing
