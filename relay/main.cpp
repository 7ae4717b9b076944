// quib-relay: the reference relay service. Serves until SIGINT or SIGTERM;
// SIGHUP reads the TLS certificate and key again.
#include <event2/event.h>
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "relay/connection_gate.hpp"
#include "relay/http_server.hpp"
#include "relay/machine_limits.hpp"
#include "relay/options.hpp"
#include "relay/redis_store.hpp"
#include "relay/relay_metrics.hpp"
#include "relay/shared_memory_store.hpp"
#include "relay/tls_credentials.hpp"

namespace {

using namespace quib::relay_service;

struct EventBaseFree {
    void operator()(event_base* base) const { event_base_free(base); }
};

// One event loop with its store and server; freed server first, loop last.
struct Loop {
    std::unique_ptr<event_base, EventBaseFree> base;
    std::unique_ptr<RelayStore> store;
    std::unique_ptr<RelayServer> server;
};

// Waits for SIGINT, SIGTERM or SIGHUP on this thread; a SIGHUP reloads the
// certificate and the wait goes on.
void serve_until_stopped(const sigset_t& signals, TlsCredentials* tls) {
    for (;;) {
        int signal = 0;
        if (sigwait(&signals, &signal) != 0) continue;
        if (signal != SIGHUP) return;
        if (tls == nullptr) {
            std::fputs("quib-relay: SIGHUP: no certificate to read again (plain HTTP)\n", stderr);
        } else if (auto error = tls->reload()) {
            std::fprintf(stderr, "quib-relay: SIGHUP: kept the current certificate: %s\n", error->c_str());
        } else {
            std::fputs("quib-relay: SIGHUP: certificate and key read again; new connections use them\n", stderr);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    auto parsed = parse_options(args);
    if (auto* error = std::get_if<UsageError>(&parsed)) {
        std::fprintf(stderr, "quib-relay: %s\nTry quib-relay --help\n", error->message.c_str());
        return 2;
    }
    const auto& options = std::get<RelayOptions>(parsed);
    if (options.help) {
        std::fputs(help_text().c_str(), stdout);
        return 0;
    }

    // Signals are taken by this thread alone, through sigwait, so that a
    // reload can do what a signal handler may not (read files, lock, log).
    // Blocked before any loop thread starts, which inherits the mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // Writing to a connection the peer has closed must fail with EPIPE, not end the process.
    std::signal(SIGPIPE, SIG_IGN);

    try {
        const unsigned loop_count = options.threads != 0 ? options.threads : usable_cores();
        const auto open_files = raise_open_file_limit();
        auto config = options.server;
        config.access_log = !options.quiet;
        config.max_connections =
            options.max_connections != 0 ? options.max_connections : connections_for(open_files, loop_count);
        config.reuse_port = loop_count > 1;

        ServerShared shared;
        if (!config.tls_cert.empty()) shared.tls = std::make_shared<TlsCredentials>(config.tls_cert, config.tls_key);
        shared.metrics = std::make_shared<RelayMetrics>();
        shared.connections = std::make_shared<ConnectionGate>(config.max_connections);

        SystemClock clock;
        // The embedded store is one for all loops; on Redis each loop has
        // its own connections and subscription, as separate instances would.
        std::optional<SharedMemoryStore> memory;
        if (!options.redis) memory.emplace(clock, options.store);
        std::vector<Loop> loops(loop_count);
        for (unsigned i = 0; i < loop_count; ++i) {
            auto& loop = loops[i];
            loop.base.reset(event_base_new());
            if (!loop.base) throw std::runtime_error("cannot set up the event loop");
            if (options.redis) {
                loop.store = std::make_unique<RedisStore>(loop.base.get(), *options.redis, clock, options.store);
            } else {
                loop.store = memory->view();
            }
            auto loop_config = config;
            loop_config.sweeps = i == 0;  // one sweep serves them all
            if (i > 0) loop_config.port = loops[0].server->port();
            loop.server = std::make_unique<RelayServer>(loop_config, *loop.store, clock, ServerHooks{},
                                                        loop.base.get(), shared);
        }

        std::printf("quib-relay listening on %s\n", loops[0].server->url().c_str());
        std::fflush(stdout);

        std::vector<std::thread> threads;
        for (auto& loop : loops) threads.emplace_back([server = loop.server.get()] { server->run(); });
        serve_until_stopped(signals, shared.tls.get());
        for (auto& loop : loops) loop.server->stop();
        for (auto& thread : threads) thread.join();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quib-relay: %s\n", e.what());
        return 1;
    }
    return 0;
}
