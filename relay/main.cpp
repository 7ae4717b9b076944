// quib-relay: the reference relay service. Serves until SIGINT or SIGTERM.
#include <event2/event.h>

#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "relay/http_server.hpp"
#include "relay/memory_store.hpp"
#include "relay/options.hpp"
#include "relay/redis_store.hpp"

namespace {

quib::relay::RelayServer* g_server = nullptr;

struct EventBaseFree {
    void operator()(event_base* base) const { event_base_free(base); }
};

extern "C" void on_stop_signal(int) {
    if (g_server != nullptr) g_server->stop();  // only a write(2) to the server's pipe
}

}  // namespace

int main(int argc, char** argv) {
    using namespace quib::relay;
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

    try {
        SystemClock clock;
        // The server and a store on Redis share one loop; freed after both.
        std::unique_ptr<event_base, EventBaseFree> loop(event_base_new());
        if (!loop) throw std::runtime_error("cannot set up the event loop");
        std::unique_ptr<RelayStore> store;
        if (options.redis) {
            store = std::make_unique<RedisStore>(loop.get(), *options.redis, clock, options.store);
        } else {
            store = std::make_unique<MemoryStore>(clock, options.store);
        }
        auto config = options.server;
        config.access_log = true;
        RelayServer server(config, *store, clock, {}, loop.get());

        g_server = &server;
        struct sigaction action {};
        action.sa_handler = on_stop_signal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGTERM, &action, nullptr);

        std::printf("quib-relay listening on %s\n", server.url().c_str());
        std::fflush(stdout);
        server.run();

        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        g_server = nullptr;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quib-relay: %s\n", e.what());
        return 1;
    }
    return 0;
}
