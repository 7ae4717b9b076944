/*
 * Turns the relay's command-line arguments into RelayOptions or a UsageError, and builds the
 * --help text from the same table. Address, TLS, store and metrics options are handled by name,
 * and --quiet is a plain switch. Every other option must be in numeric_flags, whose entries give
 * the flag name, its bounds, a setter and a shower of the default. parse_options starts from
 * defaults, applies each argument in order so a repeated option keeps its last value, and checks
 * only at the end that --listen was given and the TLS pair is complete.
 */
#include "relay/options.hpp"

#include <algorithm>
#include <charconv>
#include <functional>
#include <limits>
#include <optional>
#include <string_view>

#include "relay/listen_address.hpp"

namespace quib::relay_service {
namespace {

// The digit check alone rejects signs, spaces and empty text. from_chars then rejects values too
// large for 64 bits. Example: "12a" and "-1" give nullopt, and "007" gives 7.
std::optional<std::uint64_t> parse_count(std::string_view text) {
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// One numeric option. min and max bound the parsed value inclusively before set is called, and
// shown renders the current value for --help.
struct Flag {
    const char* name;
    const char* value_name;
    const char* help;
    std::function<std::string(const RelayOptions&)> shown;  // the default, for --help
    std::uint64_t min;
    std::uint64_t max;
    std::function<void(RelayOptions&, std::uint64_t)> set;
    // When set, a value above max gets this reason in its message instead of the generic range
    // message.
    const char* why_max = nullptr;  // said when a value is above max
};

// Seconds up to 2^31 times 1000 still fit in an int64 millisecond field.
constexpr std::uint64_t kMaxSeconds = std::uint64_t{1} << 31;
constexpr std::uint64_t kMaxCount = std::uint64_t{1} << 40;
constexpr std::uint64_t kMaxRecvWaitMs = 30'000;

// The numeric flags; --listen, --tls-cert, --tls-key and --help are read apart.
const std::vector<Flag>& numeric_flags() {
    // Built once on first use and shared by help_text and parse_options, so the help text and the
    // accepted flags come from one list.
    static const std::vector<Flag> flags = {
        {"--max-body", "BYTES", "largest request body on every path but /clip/put",
         [](const RelayOptions& o) { return std::to_string(o.server.max_body); }, 1, kMaxCount,
         [](RelayOptions& o, std::uint64_t v) { o.server.max_body = v; }},
        {"--max-item-body", "BYTES", "largest /clip/put body (a 3 MiB Base64 image after sealing fits)",
         [](const RelayOptions& o) { return std::to_string(o.server.max_item_body); }, 1, kMaxCount,
         [](RelayOptions& o, std::uint64_t v) { o.server.max_item_body = v; }},
        {"--recv-wait-ms", "MS",
         "how long a recv with no newer frame is held before it answers (0: never held; at most 30000)",
         [](const RelayOptions& o) { return std::to_string(o.server.recv_wait_ms); }, 0, kMaxRecvWaitMs,
         [](RelayOptions& o, std::uint64_t v) { o.server.recv_wait_ms = static_cast<std::int64_t>(v); },
         "callers give up on a recv after 35 s, so a longer hold would answer into a closed connection"},
        {"--max-waiters", "N", "recv requests held at once; past it a recv answers at once",
         [](const RelayOptions& o) { return std::to_string(o.server.max_waiters); }, 0, kMaxCount,
         [](RelayOptions& o, std::uint64_t v) { o.server.max_waiters = v; }},
        {"--rate-limit", "N", "requests per device per second (429 past it)",
         [](const RelayOptions& o) { return std::to_string(o.server.rate_per_second); }, 1,
         std::numeric_limits<std::uint32_t>::max(),
         [](RelayOptions& o, std::uint64_t v) { o.server.rate_per_second = static_cast<std::uint32_t>(v); }},
        {"--threads", "N", "event loops serving the port together",
         [](const RelayOptions& o) {
             // Zero stands for the automatic choice, and the help text shows it in words.
             return o.threads == 0 ? std::string("one per core") : std::to_string(o.threads);
         },
         1, 256, [](RelayOptions& o, std::uint64_t v) { o.threads = static_cast<unsigned>(v); }},
        {"--max-connections", "N",
         "TLS connections open at once; past it a new one is closed at once",
         [](const RelayOptions& o) {
             return o.max_connections == 0 ? std::string("the open-file limit less a reserve")
                                            : std::to_string(o.max_connections);
         },
         1, kMaxCount, [](RelayOptions& o, std::uint64_t v) { o.max_connections = v; }},
        {"--max-skew-secs", "SECONDS", "accepted distance of X-Timestamp from the relay's clock",
         [](const RelayOptions& o) { return std::to_string(o.server.max_skew_s); }, 0, kMaxSeconds,
         [](RelayOptions& o, std::uint64_t v) { o.server.max_skew_s = static_cast<std::int64_t>(v); }},
        {"--idle-timeout-secs", "SECONDS", "an idle or stalled connection is closed after this",
         [](const RelayOptions& o) { return std::to_string(o.server.idle_timeout_s); }, 1, 3600,
         [](RelayOptions& o, std::uint64_t v) { o.server.idle_timeout_s = static_cast<int>(v); }},
        {"--request-timeout-secs", "SECONDS",
         "a TLS connection must deliver each whole request within this (a trickle is cut off)",
         [](const RelayOptions& o) { return std::to_string(o.server.request_timeout_s); }, 1, 3600,
         [](RelayOptions& o, std::uint64_t v) { o.server.request_timeout_s = static_cast<int>(v); }},
        {"--frame-ttl-secs", "SECONDS", "how long a frame is held",
         [](const RelayOptions& o) { return std::to_string(o.store.frame_ttl_ms / 1000); }, 1, kMaxSeconds,
         [](RelayOptions& o, std::uint64_t v) { o.store.frame_ttl_ms = static_cast<std::int64_t>(v) * 1000; }},
        {"--max-frames-per-mailbox", "N", "frames held per mailbox (429 \"mailbox full\" past it)",
         [](const RelayOptions& o) { return std::to_string(o.store.max_frames_per_mailbox); }, 1, kMaxCount,
         [](RelayOptions& o, std::uint64_t v) { o.store.max_frames_per_mailbox = v; }},
        {"--max-mailboxes", "N", "mailboxes holding frames at once",
         [](const RelayOptions& o) { return std::to_string(o.store.max_mailboxes); }, 1, kMaxCount,
         [](RelayOptions& o, std::uint64_t v) { o.store.max_mailboxes = v; }},
        {"--max-items-per-group", "N", "clipboard items per group; a new one pushes out the oldest",
         [](const RelayOptions& o) { return std::to_string(o.store.max_items_per_group); }, 1, kMaxCount,
         [](RelayOptions& o, std::uint64_t v) { o.store.max_items_per_group = v; }},
        {"--max-groups", "N", "clipboard groups with items or present devices at once",
         [](const RelayOptions& o) { return std::to_string(o.store.max_groups); }, 1, kMaxCount,
         [](RelayOptions& o, std::uint64_t v) { o.store.max_groups = v; }},
        {"--max-devices-per-group", "N", "present devices per clipboard group",
         [](const RelayOptions& o) { return std::to_string(o.store.max_devices_per_group); }, 1, kMaxCount,
         [](RelayOptions& o, std::uint64_t v) { o.store.max_devices_per_group = v; }},
        {"--presence-ttl-secs", "SECONDS", "how long a presence lasts without renewal",
         [](const RelayOptions& o) { return std::to_string(o.store.presence_ttl_ms / 1000); }, 1, kMaxSeconds,
         [](RelayOptions& o, std::uint64_t v) { o.store.presence_ttl_ms = static_cast<std::int64_t>(v) * 1000; }},
        {"--max-store-bytes", "BYTES", "memory for frames, items and presence together (429 \"relay full\" past it)",
         [](const RelayOptions& o) { return std::to_string(o.store.max_bytes); }, 1, kMaxCount,
         [](RelayOptions& o, std::uint64_t v) { o.store.max_bytes = v; }},
    };
    return flags;
}

}  // namespace

// Defaults come from a fresh RelayOptions, so the help text always shows what an unset option
// gets.
std::string help_text() {
    const RelayOptions defaults;
    std::string text =
        "Usage: quib-relay --listen HOST:PORT [--tls-cert FILE --tls-key FILE] [--store URL] [limits]\n"
        "\n"
        "The relay for Quib Security: signed requests, mailboxes of opaque frames,\n"
        "clipboard presence and short-lived clipboard items.\n"
        "\n"
        "  --listen HOST:PORT       address to serve on; port 0 picks a free port\n"
        "                           (IPv6 as [ADDR]:PORT). Without a certificate only a\n"
        "                           loopback address is allowed (127.0.0.0/8, ::1, localhost)\n"
        "  --tls-cert FILE          PEM certificate chain: serve HTTPS\n"
        "  --tls-key FILE           PEM private key of that certificate\n"
        "  --store URL              where frames, items and presence are kept: memory (the\n"
        "                           default: this process, lost on exit) or\n"
        "                           redis://HOST:PORT[/DB], shared by every relay instance\n"
        "                           pointed at it\n"
        "  --metrics-allow LIST     addresses and ranges that may read GET /metrics,\n"
        "                           comma-separated (default 127.0.0.0/8,::1); to\n"
        "                           others the path does not exist\n"
        "  --quiet                  no access-log line per request\n"
        "  --help                   this text\n"
        "\n"
        "Limits:\n";
    for (const auto& flag : numeric_flags()) {
        std::string head = std::string("  ") + flag.name + " " + flag.value_name;
        // Pads the name column to 31 characters, but always leaves at least one space after a
        // longer head. Example: "  --threads N" is 13 characters and is padded to 31.
        head.resize(std::max<std::size_t>(head.size() + 1, 31), ' ');
        text += head + flag.help + " (default " + flag.shown(defaults) + ")\n";
    }
    text += "\nClipboard items always expire 60 s after they are put.\n"
            "SIGHUP reads the certificate and key again (connections stay); SIGTERM stops.\n";
    return text;
}

std::variant<RelayOptions, UsageError> parse_options(std::span<const std::string> args) {
    RelayOptions options;
    bool have_listen = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        // Help wins at once: later arguments are not read and --listen is not required.
        if (arg == "--help" || arg == "-h") {
            options.help = true;
            return options;
        }
        std::string name(arg);
        std::optional<std::string> value;
        // Only a "--" argument with an equals sign carries its value inline; otherwise the value
        // is the next argument.
        if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
            name = std::string(arg.substr(0, eq));
            value = std::string(arg.substr(eq + 1));
        }
        // Consumes the next argument by advancing i, so the loop does not read it again as an
        // option.
        auto take_value = [&]() -> std::optional<std::string> {
            if (value) return value;
            if (i + 1 >= args.size()) return std::nullopt;
            return args[++i];
        };

        if (name == "--quiet") {
            options.quiet = true;
            continue;
        }
        if (name == "--listen" || name == "--tls-cert" || name == "--tls-key" || name == "--store" ||
            name == "--metrics-allow") {
            const auto text = take_value();
            if (!text) return UsageError{name + " needs a value"};
            if (name == "--listen") {
                const auto address = parse_listen_address(*text);
                if (!address) return UsageError{"--listen wants HOST:PORT, not \"" + *text + "\""};
                options.server.host = address->host;
                options.server.port = address->port;
                have_listen = true;
            } else if (name == "--store") {
                if (*text == "memory") {
                    // "memory" clears any redis store chosen by an earlier --store.
                    options.redis.reset();
                } else if (auto address = parse_redis_url(*text)) {
                    options.redis = std::move(*address);
                } else {
                    return UsageError{"--store wants memory or redis://HOST:PORT[/DB], not \"" + *text + "\""};
                }
            } else if (name == "--metrics-allow") {
                auto list = AddressAllowList::parse(*text);
                if (!list)
                    return UsageError{"--metrics-allow wants addresses or ranges such as 127.0.0.1,10.0.0.0/8, not \"" +
                                      *text + "\""};
                options.server.metrics_allow = std::move(*list);
            } else if (name == "--tls-cert") {
                options.server.tls_cert = *text;
            } else {
                options.server.tls_key = *text;
            }
            continue;
        }

        const auto& flags = numeric_flags();
        const auto flag = std::find_if(flags.begin(), flags.end(), [&](const Flag& f) { return name == f.name; });
        if (flag == flags.end()) return UsageError{"unknown option " + name};
        const auto text = take_value();
        if (!text) return UsageError{name + " needs a value"};
        // A value that is not a plain number falls through to the generic range message below.
        const auto number = parse_count(*text);
        // Checked first so that an over-limit value gets the specific reason, while values below
        // min or non-numbers still get the range message.
        if (number && *number > flag->max && flag->why_max != nullptr)
            return UsageError{name + " is at most " + std::to_string(flag->max) + " (" + flag->why_max + "), not \"" +
                              *text + "\""};
        if (!number || *number < flag->min || *number > flag->max)
            return UsageError{name + " wants a whole number from " + std::to_string(flag->min) + " to " +
                              std::to_string(flag->max) + ", not \"" + *text + "\""};
        // Reached only for a value inside [min, max].
        flag->set(options, *number);
    }
    // Checked after the loop, so --listen may appear anywhere in the arguments.
    if (!have_listen) return UsageError{"--listen HOST:PORT is required"};
    // A certificate without a key, or a key without a certificate, is refused. Giving neither is
    // allowed.
    if (options.server.tls_cert.empty() != options.server.tls_key.empty())
        return UsageError{"--tls-cert and --tls-key go together"};
    return options;
}

}  // namespace quib::relay_service
