// quib-relay: the reference relay service. Serves until SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "relay/http_server.hpp"
#include "relay/memory_store.hpp"
#include "relay/options.hpp"

namespace {

quib::relay::RelayServer* g_server = nullptr;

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
        MemoryStore store(clock, options.store);
        RelayServer server(options.server, store, clock);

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
