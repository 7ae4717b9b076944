#include "relay/http_server.hpp"

#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/bufferevent_ssl.h>
#include <event2/event.h>
#include <event2/http.h>
#include <event2/keyvalq_struct.h>
#include <event2/listener.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <mutex>
#include <strings.h>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/common/relay_protocol.hpp"
#include "relay/api.hpp"
#include "relay/auth.hpp"
#include "relay/connection_gate.hpp"
#include "relay/listen_address.hpp"
#include "relay/oversized_body_answer.hpp"
#include "relay/relay_metrics.hpp"
#include "relay/signed_call.hpp"
#include "relay/tls_credentials.hpp"

namespace quib::relay_service {
namespace {

const char* reason_phrase(int status) {
    switch (status) {
        case 200: return "OK";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 413: return "Payload Too Large";
        case 429: return "Too Many Requests";
        case 503: return "Service Unavailable";
        default: return status >= 500 ? "Internal Server Error" : "Error";
    }
}

// The exposition format's own media type, for Prometheus's scraper.
constexpr const char* kMetricsType = "text/plain; version=0.0.4; charset=utf-8";

void send_reply(evhttp_request* req, const Reply& reply, const char* allowed = "POST", const char* type = nullptr) {
    auto* headers = evhttp_request_get_output_headers(req);
    if (type == nullptr) type = reply.json ? "application/json" : "text/plain; charset=utf-8";
    evhttp_add_header(headers, "Content-Type", type);
    evhttp_add_header(headers, "Cache-Control", "no-store");
    if (reply.status == 405) evhttp_add_header(headers, "Allow", allowed);
    evbuffer* out = evbuffer_new();
    if (out == nullptr) {
        evhttp_send_reply(req, 500, reason_phrase(500), nullptr);
        return;
    }
    evbuffer_add(out, reply.body.data(), reply.body.size());
    evhttp_send_reply(req, reply.status, reason_phrase(reply.status), out);
    evbuffer_free(out);
}

std::optional<std::string_view> header(evhttp_request* req, const char* name) {
    const char* value = evhttp_find_header(evhttp_request_get_input_headers(req), name);
    if (value == nullptr) return std::nullopt;
    return std::string_view(value);
}

struct EventFree {
    void operator()(event* ev) const { event_free(ev); }
};
using EventPtr = std::unique_ptr<event, EventFree>;
struct EventBaseFree {
    void operator()(event_base* base) const { event_base_free(base); }
};
struct EvhttpFree {
    void operator()(evhttp* http) const { evhttp_free(http); }
};

// The listening socket for HOST:PORT. With reuse_port, other sockets of this
// process may bind the same port and the kernel spreads new connections over them.
evconnlistener* bind_listener(event_base* loop, const std::string& host, std::uint16_t port, bool reuse_port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const auto service = std::to_string(port);
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || found == nullptr) {
        errno = EADDRNOTAVAIL;
        return nullptr;
    }
    unsigned flags = LEV_OPT_CLOSE_ON_FREE | LEV_OPT_CLOSE_ON_EXEC | LEV_OPT_REUSEABLE;
    if (reuse_port) flags |= LEV_OPT_REUSEABLE_PORT;
    // The callback is evhttp's, set when the listener is handed to it.
    auto* listener = evconnlistener_new_bind(loop, nullptr, nullptr, flags, 1024, found->ai_addr,
                                             static_cast<int>(found->ai_addrlen));
    const int error = errno;
    freeaddrinfo(found);
    errno = error;
    return listener;
}

// A file descriptor closed with its owner.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd& operator=(Fd&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_ = -1;
};

}  // namespace

class RelayServer::Impl {
public:
    Impl(const ServerConfig& config, RelayStore& store, const Clock& clock, ServerHooks hooks, event_base* loop,
         ServerShared shared);
    ~Impl();

    void run() {
        loop_thread_.store(std::this_thread::get_id());
        event_base_dispatch(loop_);
    }
    void stop() {
        stop_asked_.store(true);
        poke();
    }

    std::string url_;
    std::uint16_t port_ = 0;

private:
    // A recv from its arrival until it is answered: it looks at the mailbox,
    // and when nothing is there it is held until a frame arrives or its wait
    // runs out. A change that comes while a look is on its way to the store
    // makes it look again, so no frame slips between a look and the hold.
    struct Receiver {
        Impl* server;
        std::uint64_t id;
        evhttp_request* req;
        std::string mailbox_id;
        std::uint64_t after;
        bool held = false;       // counted among the held, its timer running
        bool in_flight = false;  // a look is on its way
        bool again = false;      // the mailbox changed while the look was on its way
        bool last_look = false;  // the next look is answered whatever it finds
        EventPtr timer;
    };

    static void on_request(evhttp_request* req, void* arg);
    static bufferevent* make_bufferevent(event_base* base, void* arg);
    static void on_refuse(evutil_socket_t, short, void* arg);
    static void on_request_late(evutil_socket_t, short, void* arg);
    static void on_answer_sent(evhttp_request* req, void* arg);
    static void on_wait_over(evutil_socket_t, short, void* arg);
    static void on_wake(evutil_socket_t fd, short, void* arg);
    static void on_sweep(evutil_socket_t, short, void* arg);
    static void on_woken(evutil_socket_t, short, void* arg);

    // Wakes the loop from any thread, or from a signal handler: write(2) is
    // async-signal-safe, and a full pipe already holds a wake-up.
    void poke() {
        const char byte = 0;
        [[maybe_unused]] auto written = ::write(wake_write_.get(), &byte, 1);
    }
    void begin_stop();
    void handle(evhttp_request* req);
    void metrics(evhttp_request* req);
    void answer(evhttp_request* req, const Reply& reply, const char* allowed = "POST", const char* type = nullptr);
    void serve(evhttp_request* req, Route route, const std::string& device, const std::string& body);
    ReplyTo reply_to(evhttp_request* req);
    void recv(evhttp_request* req, RecvAsk ask);
    void look(Receiver* receiver);
    void looked(std::uint64_t id, Outcome<RecvResult> outcome);
    void finish(Receiver* receiver, const Reply& reply);
    void answer_woken();

    ServerConfig config_;
    RelayStore& store_;
    const Clock& clock_;
    ServerHooks hooks_;
    std::shared_ptr<TlsCredentials> tls_;
    std::shared_ptr<RelayMetrics> metrics_;
    std::shared_ptr<ConnectionGate> connections_;
    // Store answers that arrive after the server is gone find this expired.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // Freed in the reverse order: events, then the HTTP server with its
    // connections, then the loop, then the pipe.
    Fd wake_read_;
    Fd wake_write_;
    std::unique_ptr<event_base, EventBaseFree> own_base_;
    event_base* loop_ = nullptr;
    std::unique_ptr<evhttp, EvhttpFree> http_;
    EventPtr wake_event_;
    EventPtr sweep_timer_;
    EventPtr woken_event_;
    EventPtr refuse_event_;
    evhttp_bound_socket* bound_ = nullptr;  // the listening socket, owned by http_
    std::atomic<bool> stop_asked_{false};
    std::atomic<std::thread::id> loop_thread_{};
    bool stopping_ = false;
    std::vector<bufferevent*> to_refuse_;  // connections past the limit, closed on the loop's next turn
    std::unordered_map<std::uint64_t, std::unique_ptr<Receiver>> receivers_;
    std::unordered_map<std::string, std::vector<std::uint64_t>> by_mailbox_;
    std::uint64_t next_receiver_id_ = 1;
    std::size_t held_count_ = 0;
    // Store changes not yet handled; a store shared with other loops tells
    // them from those loops' threads.
    std::mutex woken_mutex_;
    std::vector<std::pair<std::string, MailboxChange>> woken_;
    // Requests not yet answered, for the access log and the metrics.
    struct Started {
        std::chrono::steady_clock::time_point at;
        std::string device_start;  // the first 8 characters of the device key, once known
    };
    std::unordered_map<evhttp_request*, Started> started_;
};

namespace {

// Ties a connection's place under the limit to its TLS state: OpenSSL calls
// this when the connection's SSL is freed, with the gate it was counted by.
void release_connection(void*, void* gate, CRYPTO_EX_DATA*, int, long, void*) {
    if (gate != nullptr) static_cast<ConnectionGate*>(gate)->release();
}

void release_with(SSL* ssl, ConnectionGate& gate) {
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, &release_connection);
    SSL_set_ex_data(ssl, index, &gate);
}

// The deadline by which a connection must have delivered its current request
// whole. The idle time-out alone cannot stop a sender that trickles a byte at
// a time: each byte makes the connection look alive, and a few such senders
// could hold every place under the connection limit. Owned by the
// connection's TLS state, like its place under the limit, so it goes with the
// connection however that ends.
struct RequestDeadline {
    bufferevent* connection;
    EventPtr timer;
};

void free_deadline(void*, void* deadline, CRYPTO_EX_DATA*, int, long, void*) {
    delete static_cast<RequestDeadline*>(deadline);
}

int deadline_index() {
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, &free_deadline);
    return index;
}

RequestDeadline* deadline_of(evhttp_connection* connection) {
    if (connection == nullptr) return nullptr;
    auto* events = evhttp_connection_get_bufferevent(connection);
    SSL* ssl = events != nullptr ? bufferevent_openssl_get_ssl(events) : nullptr;
    return ssl != nullptr ? static_cast<RequestDeadline*>(SSL_get_ex_data(ssl, deadline_index())) : nullptr;
}

// Closes a connection from under evhttp: the socket is shut down, so the next
// read ends it and evhttp frees it as any closed one.
void shut_down(bufferevent* connection) {
    const auto fd = bufferevent_getfd(connection);
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

}  // namespace

RelayServer::Impl::Impl(const ServerConfig& config, RelayStore& store, const Clock& clock, ServerHooks hooks,
                        event_base* loop, ServerShared shared)
    : config_(config),
      store_(store),
      clock_(clock),
      hooks_(std::move(hooks)),
      tls_(std::move(shared.tls)),
      metrics_(std::move(shared.metrics)),
      connections_(std::move(shared.connections)) {
    const bool tls = !config.tls_cert.empty() || !config.tls_key.empty();
    if (tls && (config.tls_cert.empty() || config.tls_key.empty()))
        throw std::runtime_error("--tls-cert and --tls-key go together");
    if (!tls && !is_loopback_host(config.host))
        throw std::runtime_error("plain HTTP is served only on a loopback address (127.0.0.1, ::1, localhost); "
                                 "give --tls-cert and --tls-key to listen on " + config.host);
    if (tls && !tls_) tls_ = std::make_shared<TlsCredentials>(config.tls_cert, config.tls_key);
    if (!tls) tls_.reset();
    if (!metrics_) metrics_ = std::make_shared<RelayMetrics>();
    if (!connections_) connections_ = std::make_shared<ConnectionGate>(config.max_connections);

    // Writing to a connection the peer has closed must fail with EPIPE, not end the process.
    std::signal(SIGPIPE, SIG_IGN);

    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) throw std::runtime_error("cannot make the stop pipe");
    wake_read_ = Fd(fds[0]);
    wake_write_ = Fd(fds[1]);

    if (loop == nullptr) {
        own_base_.reset(event_base_new());
        loop = own_base_.get();
    }
    loop_ = loop;
    if (loop_ != nullptr) http_.reset(evhttp_new(loop_));
    if (!http_) throw std::runtime_error("cannot set up the event loop");
    evhttp* http = http_.get();

    // Every method reaches the handler, which answers 405 for all but POST.
    evhttp_set_allowed_methods(http, 0xffff);
    evhttp_set_max_body_size(http, static_cast<ev_ssize_t>(std::max(config.max_body, config.max_item_body)));
    evhttp_set_max_headers_size(http, 16 * 1024);
    evhttp_set_timeout(http, config.idle_timeout_s);
    // A body above the limit is read to its end and thrown away before the
    // refusal goes out: closing on a client still sending would reset the
    // connection, and it would never read the answer.
    evhttp_set_flags(http, EVHTTP_SERVER_LINGERING_CLOSE);
    evhttp_set_gencb(http, &Impl::on_request, this);
    evhttp_set_bevcb(http, &Impl::make_bufferevent, this);

    // "localhost" is bound as 127.0.0.1 so that it is one socket, whatever the resolver prefers.
    const std::string bind_host = strcasecmp(config.host.c_str(), "localhost") == 0 ? "127.0.0.1" : config.host;
    errno = 0;
    auto* listener = bind_listener(loop_, bind_host, config.port, config.reuse_port);
    auto* bound = listener != nullptr ? evhttp_bind_listener(http, listener) : nullptr;
    if (listener != nullptr && bound == nullptr) evconnlistener_free(listener);
    bound_ = bound;
    if (bound == nullptr) {
        const int error = errno;
        throw std::runtime_error("cannot listen on " + url_host(config.host) + ":" + std::to_string(config.port) +
                                 ": " + (error != 0 ? std::strerror(error) : "address not usable"));
    }
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(evhttp_bound_socket_get_fd(bound), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error(std::string("cannot read the bound port: ") + std::strerror(errno));
    port_ = ntohs(address.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                                                : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    url_ = std::string(tls_ ? "https://" : "http://") + url_host(config.host) + ":" + std::to_string(port_);

    wake_event_.reset(event_new(loop_, wake_read_.get(), EV_READ | EV_PERSIST, &Impl::on_wake, this));
    sweep_timer_.reset(event_new(loop_, -1, EV_PERSIST, &Impl::on_sweep, this));
    woken_event_.reset(event_new(loop_, -1, 0, &Impl::on_woken, this));
    refuse_event_.reset(event_new(loop_, -1, 0, &Impl::on_refuse, this));
    if (!wake_event_ || !sweep_timer_ || !woken_event_ || !refuse_event_)
        throw std::runtime_error("cannot set up the event loop");
    event_add(wake_event_.get(), nullptr);
    const timeval every_second{1, 0};
    if (config_.sweeps) event_add(sweep_timer_.get(), &every_second);

    // Handled from the loop, never inside the store call that made the change.
    store_.set_listener([this](const std::string& mailbox_id, MailboxChange change) {
        {
            std::lock_guard lock(woken_mutex_);
            woken_.emplace_back(mailbox_id, change);
        }
        if (loop_thread_.load() == std::this_thread::get_id()) {
            event_active(woken_event_.get(), 0, 0);
        } else {
            poke();
        }
    });
}

RelayServer::Impl::~Impl() {
    store_.set_listener(nullptr);
    alive_.reset();
    metrics_->held_polls_changed(-static_cast<int>(held_count_));
    // Held requests belong to their connections, which freeing the HTTP
    // server closes and frees; only their timers are ours.
    receivers_.clear();
}

// Called by evhttp for each accepted connection, before it is given its
// socket. A TLS connection is counted against the limit from here until its
// TLS state is freed with it, however it ends; one past the limit is closed
// on the loop's next turn, before anything is read from it. (Plain HTTP
// serves only loopback, for development and tests, and is not counted.)
bufferevent* RelayServer::Impl::make_bufferevent(event_base* base, void* arg) {
    auto* self = static_cast<Impl*>(arg);
    if (!self->tls_) {
        auto* connection = bufferevent_socket_new(base, -1, BEV_OPT_CLOSE_ON_FREE);
        if (connection != nullptr) answer_oversized_bodies_in_plain_text(connection);
        return connection;
    }
    SSL* ssl = self->tls_->new_connection();
    if (ssl == nullptr) return nullptr;
    const bool admitted = self->connections_->admit();
    release_with(ssl, *self->connections_);
    auto* connection = bufferevent_openssl_socket_new(base, -1, ssl, BUFFEREVENT_SSL_ACCEPTING, BEV_OPT_CLOSE_ON_FREE);
    if (connection == nullptr) {
        SSL_free(ssl);
        return nullptr;
    }
    // Clients that drop the connection without close_notify are normal, not errors.
    bufferevent_openssl_set_allow_dirty_shutdown(connection, 1);
    answer_oversized_bodies_in_plain_text(connection);
    if (!admitted) {
        self->to_refuse_.push_back(connection);
        event_active(self->refuse_event_.get(), 0, 0);
        return connection;
    }
    auto deadline = std::make_unique<RequestDeadline>(RequestDeadline{connection, nullptr});
    deadline->timer.reset(evtimer_new(base, &Impl::on_request_late, deadline.get()));
    if (deadline->timer) {
        const timeval limit{self->config_.request_timeout_s, 0};
        evtimer_add(deadline->timer.get(), &limit);
        SSL_set_ex_data(ssl, deadline_index(), deadline.release());
    }
    return connection;
}

// By now evhttp has given each refused connection its socket and read
// nothing yet: shutting the socket down makes its next read end the
// connection, and evhttp frees it as any closed one.
void RelayServer::Impl::on_refuse(evutil_socket_t, short, void* arg) {
    auto* self = static_cast<Impl*>(arg);
    for (auto* connection : self->to_refuse_) shut_down(connection);
    self->to_refuse_.clear();
}

void RelayServer::Impl::on_request_late(evutil_socket_t, short, void* arg) {
    shut_down(static_cast<RequestDeadline*>(arg)->connection);
}

// The answer is out: on a connection kept open, the next request's time starts.
void RelayServer::Impl::on_answer_sent(evhttp_request* req, void* arg) {
    auto* deadline = deadline_of(evhttp_request_get_connection(req));
    if (deadline == nullptr) return;
    const timeval limit{static_cast<Impl*>(arg)->config_.request_timeout_s, 0};
    evtimer_add(deadline->timer.get(), &limit);
}

// Woken through the pipe: store changes told from other threads, or a stop.
void RelayServer::Impl::on_wake(evutil_socket_t fd, short, void* arg) {
    char drain[64];
    while (::read(fd, drain, sizeof drain) > 0) {
    }
    auto* self = static_cast<Impl*>(arg);
    self->answer_woken();
    if (self->stop_asked_.load()) self->begin_stop();
}

// A stop takes no new connection and answers every held receiver at once
// with what it had (nothing new), then leaves the loop: at once when nothing
// was answered, else after a short while for the answers to go out.
void RelayServer::Impl::begin_stop() {
    if (stopping_) return;
    stopping_ = true;
    if (bound_ != nullptr) {
        evhttp_del_accept_socket(http_.get(), bound_);
        bound_ = nullptr;
    }
    std::vector<Receiver*> held;
    for (auto& [id, receiver] : receivers_) held.push_back(receiver.get());
    for (auto* receiver : held) finish(receiver, recv_reply(RecvResult{{}, receiver->after}));
    if (held.empty()) {
        event_base_loopbreak(loop_);
        return;
    }
    const timeval drain_time{0, 250'000};
    event_base_loopexit(loop_, &drain_time);
}

void RelayServer::Impl::on_sweep(evutil_socket_t, short, void* arg) {
    auto* self = static_cast<Impl*>(arg);
    self->store_.sweep();
}

void RelayServer::Impl::on_request(evhttp_request* req, void* arg) {
    auto* self = static_cast<Impl*>(arg);
    // Arrived whole: a held recv may now wait its own time.
    if (auto* deadline = deadline_of(evhttp_request_get_connection(req))) {
        evtimer_del(deadline->timer.get());
        evhttp_request_set_on_complete_cb(req, &Impl::on_answer_sent, self);
    }
    self->started_[req] = {std::chrono::steady_clock::now(), {}};
    try {
        self->handle(req);
    } catch (const std::exception& e) {
        // Only the path and the failure: never the body or the headers.
        std::fprintf(stderr, "quib-relay: internal error on %s: %s\n", evhttp_request_get_uri(req), e.what());
        self->answer(req, Reply::text(500, "internal error"));
    }
}

// One access-log line per request: when, what, the answer, how long, and whose
// (the key's first 8 characters); never a body, a frame or a whole key.
void RelayServer::Impl::answer(evhttp_request* req, const Reply& reply, const char* allowed, const char* type) {
    auto it = started_.find(req);
    if (it == started_.end()) return send_reply(req, reply, allowed, type);
    const auto took_us =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - it->second.at).count();
    const auto device = it->second.device_start.empty() ? std::string("-") : it->second.device_start;
    started_.erase(it);
    metrics_->request_done(evhttp_request_get_uri(req), reply.status, static_cast<double>(took_us) / 1e6);
    if (reply.status == 503) metrics_->store_error();
    if (!config_.access_log) return send_reply(req, reply, allowed, type);
    std::string path(evhttp_request_get_uri(req));
    if (path.size() > 64) path.resize(64);
    std::replace_if(path.begin(), path.end(), [](unsigned char c) { return c < 0x21 || c > 0x7e; }, '?');
    const char* method = evhttp_request_get_command(req) == EVHTTP_REQ_GET    ? "GET"
                         : evhttp_request_get_command(req) == EVHTTP_REQ_POST ? "POST"
                                                                              : "OTHER";
    const auto now_ms = clock_.now_ms();
    const std::time_t seconds = now_ms / 1000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char when[32];
    std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S", &utc);
    send_reply(req, reply, allowed, type);
    std::fprintf(stderr, "%s.%03dZ %s %s %d %lld.%03lldms %s\n", when, static_cast<int>(now_ms % 1000), method,
                 path.c_str(), reply.status, static_cast<long long>(took_us / 1000),
                 static_cast<long long>(took_us % 1000), device.c_str());
}

void RelayServer::Impl::on_woken(evutil_socket_t, short, void* arg) { static_cast<Impl*>(arg)->answer_woken(); }

ReplyTo RelayServer::Impl::reply_to(evhttp_request* req) {
    return [this, alive = std::weak_ptr<bool>(alive_), req](Reply reply) {
        if (alive.expired()) return;
        answer(req, reply);
    };
}

void RelayServer::Impl::handle(evhttp_request* req) {
    const std::string_view uri = evhttp_request_get_uri(req);
    if (uri == "/metrics") return metrics(req);
    // For load balancers and supervisors: unsigned, and they tell nothing held.
    if (uri == "/healthz" || uri == "/readyz") {
        if (evhttp_request_get_command(req) != EVHTTP_REQ_GET)
            return answer(req, Reply::text(405, "method not allowed"), "GET");
        if (uri == "/healthz" || store_.reachable()) return answer(req, Reply::text(200, "ok"));
        return answer(req, unavailable_reply());
    }
    evbuffer* input = evhttp_request_get_input_buffer(req);
    // At most the larger body limit: evhttp refuses anything above it.
    std::string body(evbuffer_get_length(input), '\0');
    if (!body.empty()) evbuffer_copyout(input, body.data(), body.size());
    const auto command = evhttp_request_get_command(req);
    const IncomingCall call{command == EVHTTP_REQ_POST  ? Method::post
                            : command == EVHTTP_REQ_GET ? Method::get
                                                        : Method::other,
                            uri,
                            body,
                            header(req, kPubkeyHeader),
                            header(req, kTimestampHeader),
                            header(req, kSignatureHeader)};
    auto checked =
        check_signed_call(call, {config_.max_body, config_.max_item_body, config_.max_skew_s}, clock_.now_ms() / 1000);
    if (auto* refusal = std::get_if<Reply>(&checked)) return answer(req, *refusal);
    auto& signed_call = std::get<SignedCall>(checked);
    const auto device = std::move(signed_call.device);
    if (auto it = started_.find(req); it != started_.end()) it->second.device_start = device.substr(0, 8);

    store_.admit(device, config_.rate_per_second,
                 [this, alive = std::weak_ptr<bool>(alive_), req, route = signed_call.route, device,
                  body = std::move(body)](Outcome<bool> outcome) mutable {
                     if (alive.expired()) return;
                     const auto* allowed = std::get_if<bool>(&outcome);
                     if (allowed == nullptr) return answer(req, unavailable_reply());
                     if (!*allowed) {
                         metrics_->rate_limited();
                         return answer(req, Reply::text(429, "slow down"));
                     }
                     try {
                         serve(req, route, device, body);
                     } catch (const std::exception& e) {
                         std::fprintf(stderr, "quib-relay: internal error on %s: %s\n", evhttp_request_get_uri(req),
                                      e.what());
                         answer(req, Reply::text(500, "internal error"));
                     }
                 });
}

// Counters for operators, only for the addresses allowed to read them; to
// anyone else the path does not exist.
void RelayServer::Impl::metrics(evhttp_request* req) {
    const sockaddr* peer = evhttp_connection_get_addr(evhttp_request_get_connection(req));
    if (!config_.metrics_allow.allows(peer)) return answer(req, Reply::text(404, "unknown path"));
    if (evhttp_request_get_command(req) != EVHTTP_REQ_GET)
        return answer(req, Reply::text(405, "method not allowed"), "GET");
    answer(req, Reply::text(200, metrics_->render(connections_.get())), "GET", kMetricsType);
}

void RelayServer::Impl::serve(evhttp_request* req, Route route, const std::string& device, const std::string& body) {
    serve_call(store_, route, device, body, reply_to(req), [this, req](RecvAsk ask) { recv(req, std::move(ask)); });
}

void RelayServer::Impl::recv(evhttp_request* req, RecvAsk ask) {
    const auto id = next_receiver_id_++;
    auto receiver = std::make_unique<Receiver>(Receiver{this, id, req, ask.mailbox_id, ask.after, false, false, false, false, nullptr});
    auto* raw = receiver.get();
    receivers_.emplace(id, std::move(receiver));
    by_mailbox_[ask.mailbox_id].push_back(id);
    look(raw);
}

void RelayServer::Impl::look(Receiver* receiver) {
    receiver->in_flight = true;
    receiver->again = false;
    store_.recv(receiver->mailbox_id, receiver->after,
                [this, alive = std::weak_ptr<bool>(alive_), id = receiver->id](Outcome<RecvResult> outcome) {
                    if (!alive.expired()) looked(id, std::move(outcome));
                });
}

void RelayServer::Impl::looked(std::uint64_t id, Outcome<RecvResult> outcome) {
    auto it = receivers_.find(id);
    if (it == receivers_.end()) return;
    auto* receiver = it->second.get();
    receiver->in_flight = false;
    const auto* result = std::get_if<RecvResult>(&outcome);
    if (result == nullptr) return finish(receiver, unavailable_reply());
    if (!result->frames.empty() || receiver->last_look) return finish(receiver, recv_reply(*result));
    if (receiver->again) return look(receiver);
    if (receiver->held) return;

    // Nothing new, no wait configured, or every waiting place taken: answer
    // now. A full house only costs the client its next poll.
    if (config_.recv_wait_ms <= 0 || static_cast<std::uint64_t>(metrics_->held_polls()) >= config_.max_waiters)
        return finish(receiver, recv_reply(*result));
    receiver->timer.reset(evtimer_new(loop_, &Impl::on_wait_over, receiver));
    if (!receiver->timer) return finish(receiver, recv_reply(*result));
    const timeval wait{static_cast<time_t>(config_.recv_wait_ms / 1000),
                       static_cast<suseconds_t>((config_.recv_wait_ms % 1000) * 1000)};
    evtimer_add(receiver->timer.get(), &wait);
    receiver->held = true;
    ++held_count_;
    metrics_->held_polls_changed(1);
    if (hooks_.receiver_waiting) hooks_.receiver_waiting();
}

void RelayServer::Impl::on_wait_over(evutil_socket_t, short, void* arg) {
    auto* receiver = static_cast<Receiver*>(arg);
    receiver->last_look = true;
    if (!receiver->in_flight) receiver->server->look(receiver);
}

void RelayServer::Impl::finish(Receiver* receiver, const Reply& reply) {
    auto it = by_mailbox_.find(receiver->mailbox_id);
    if (it != by_mailbox_.end()) {
        std::erase(it->second, receiver->id);
        if (it->second.empty()) by_mailbox_.erase(it);
    }
    if (receiver->held) {
        --held_count_;
        metrics_->held_polls_changed(-1);
    }
    answer(receiver->req, reply);
    receivers_.erase(receiver->id);
}

// Makes the receivers of changed mailboxes look again: on a post they keep
// waiting if the new frames are not for them, on a close or when the store
// cannot say what changed they are answered with what they find.
void RelayServer::Impl::answer_woken() {
    std::vector<std::pair<std::string, MailboxChange>> woken;
    {
        std::lock_guard lock(woken_mutex_);
        woken.swap(woken_);
    }
    for (const auto& [mailbox_id, change] : woken) {
        std::vector<std::uint64_t> ids;
        if (change == MailboxChange::any) {
            for (const auto& [id, receiver] : receivers_) ids.push_back(id);
        } else if (auto it = by_mailbox_.find(mailbox_id); it != by_mailbox_.end()) {
            ids = it->second;
        }
        for (const auto id : ids) {
            auto it = receivers_.find(id);
            if (it == receivers_.end()) continue;
            auto* receiver = it->second.get();
            if (change != MailboxChange::posted) receiver->last_look = true;
            if (receiver->in_flight) {
                receiver->again = true;
            } else {
                look(receiver);
            }
        }
    }
}

RelayServer::RelayServer(const ServerConfig& config, RelayStore& store, const Clock& clock, ServerHooks hooks,
                         event_base* loop, ServerShared shared)
    : impl_(std::make_unique<Impl>(config, store, clock, std::move(hooks), loop, std::move(shared))) {}

RelayServer::~RelayServer() = default;

const std::string& RelayServer::url() const { return impl_->url_; }
std::uint16_t RelayServer::port() const { return impl_->port_; }
void RelayServer::run() { impl_->run(); }
void RelayServer::stop() { impl_->stop(); }

}  // namespace quib::relay_service
