/*
 * Forwards TCP bytes between loopback clients and a loopback target port on one background thread,
 * and can stop forwarding on the connections it already has without closing them. The constructor
 * binds a listener and a stop pipe, then starts run(), which polls the stop pipe, the listener and
 * every pair not yet silenced; accept_one() adds a pair for each accepted client. pairs_ is shared
 * between that thread and silence_current() under mutex_. The destructor wakes the thread through
 * the pipe and joins it before closing any descriptor.
 */
#include "relay/silenceable_proxy.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace quib::relay_service::testing {
namespace {

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Loops because write may take fewer bytes than asked; an error or a zero-byte write returns
// false, and run() then shuts the pair down.
bool write_all(int fd, const char* data, ssize_t size) {
    while (size > 0) {
        const auto written = ::write(fd, data, static_cast<std::size_t>(size));
        if (written <= 0) return false;
        data += written;
        size -= written;
    }
    return true;
}

}  // namespace

SilenceableProxy::SilenceableProxy(std::uint16_t target_port) : target_port_(target_port) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    auto address = loopback(0);
    socklen_t length = sizeof address;
    // Binding port 0 lets the kernel pick a free port, and getsockname writes it back into
    // address, which is where port_ comes from.
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(stop_pipe_, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot start the proxy");
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { run(); });
}

SilenceableProxy::~SilenceableProxy() {
    // One byte on the pipe makes run()'s poll report fds[0], so the thread returns; the join must
    // come first because the thread still uses pairs_ and these descriptors.
    [[maybe_unused]] auto written = ::write(stop_pipe_[1], "x", 1);
    thread_.join();
    for (const auto& pair : pairs_) {
        ::close(pair.client);
        ::close(pair.upstream);
    }
    ::close(listener_);
    ::close(stop_pipe_[0]);
    ::close(stop_pipe_[1]);
}

void SilenceableProxy::silence_current() {
    std::lock_guard lock(mutex_);
    for (auto& pair : pairs_) pair.silent = true;
}

void SilenceableProxy::accept_one() {
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    const int upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto target = loopback(target_port_);
    // The connect blocks the proxy thread; if the target refuses, the client is closed at once so
    // it sees its connection end rather than hang.
    if (upstream < 0 || ::connect(upstream, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
        ::close(client);
        if (upstream >= 0) ::close(upstream);
        return;
    }
    std::lock_guard lock(mutex_);
    pairs_.push_back({client, upstream, false});
}

// The silence is checked before each turn; a turn is at most 20 ms long, so
// a silenced connection passes nothing once silence_current() has returned
// and the turn under way has ended.
void SilenceableProxy::run() {
    for (;;) {
        // fds[0] and fds[1] are fixed, so pair descriptors start at index 2, and owners holds the
        // pair index for each of them, two entries per pair. Pairs are only appended, never
        // erased, so these indices stay valid after the lock is dropped.
        std::vector<pollfd> fds = {{stop_pipe_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
        std::vector<std::size_t> owners;
        {
            std::lock_guard lock(mutex_);
            for (std::size_t i = 0; i < pairs_.size(); ++i) {
                if (pairs_[i].silent) continue;
                fds.push_back({pairs_[i].client, POLLIN, 0});
                fds.push_back({pairs_[i].upstream, POLLIN, 0});
                owners.push_back(i);
                owners.push_back(i);
            }
        }
        // A failed poll, such as one interrupted by a signal, just starts the next turn; a timeout
        // returns 0 and leaves every revents at zero.
        if (::poll(fds.data(), fds.size(), 20) < 0) continue;
        if (fds[0].revents != 0) return;
        if (fds[1].revents & POLLIN) accept_one();
        std::lock_guard lock(mutex_);
        for (std::size_t k = 2; k < fds.size(); ++k) {
            if (fds[k].revents == 0) continue;
            auto& pair = pairs_[owners[k - 2]];
            // Silence is checked again here because silence_current() may have run while poll was
            // waiting.
            if (pair.silent || pair.client < 0) continue;
            const int to = fds[k].fd == pair.client ? pair.upstream : pair.client;
            char buffer[65536];
            const auto got = ::read(fds[k].fd, buffer, sizeof buffer);
            // A read of 0 means the peer closed; shutting down both sockets ends both directions
            // at once, while the descriptors stay open until the destructor.
            if (got <= 0 || !write_all(to, buffer, got)) {
                ::shutdown(pair.client, SHUT_RDWR);
                ::shutdown(pair.upstream, SHUT_RDWR);
                pair.silent = true;  // done with; closed with the proxy
            }
        }
    }
}

}  // namespace quib::relay_service::testing
