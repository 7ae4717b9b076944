/*
 * Works out the proxy that the process environment names for a URL. proxy_from_environment first
 * takes the URL's scheme, then checks no_proxy against the host from url_host, then reads the
 * scheme's own variable and finally all_proxy. Each variable is read through either_case, which
 * tries the lower-case spelling before the upper-case one. Variables come from an injected reader,
 * so tests can supply a map; process_environment, the default, wraps getenv.
 */
#include "core/platform/curl/proxy_environment.hpp"

#include <algorithm>
#include <cstdlib>

namespace quib::curl_platform {
namespace {

// ASCII-only case folding: only A to Z change, and every other byte, non-ASCII ones included,
// passes through untouched.
std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); });
    return out;
}

std::string upper(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c); });
    return out;
}

// Strips only spaces and tabs, so the list "other.org, relay.example" yields "relay.example" as
// its second entry.
std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The variable in lower case, else in upper case; empty values count as unset.
std::optional<std::string> either_case(const EnvironmentReader& environment, std::string_view name) {
    for (const auto& spelled : {lower(name), upper(name)}) {
        if (auto value = environment(spelled.c_str()); value && !value->empty()) return value;
    }
    return std::nullopt;
}

// Entries are lower-cased and lose one leading dot, so ".example" and "example" both match
// "relay.example". "example" does not match "myexample", because the byte before the suffix must
// be a dot. Empty entries, as between ",,", are skipped.
bool excluded(std::string_view no_proxy, const std::string& host) {
    while (!no_proxy.empty()) {
        const auto comma = no_proxy.find(',');
        std::string entry = lower(trim(no_proxy.substr(0, comma)));
        // Drops the entry and its comma; after the last entry the view is empty and the loop ends.
        no_proxy = comma == std::string_view::npos ? std::string_view() : no_proxy.substr(comma + 1);
        if (entry == "*") return true;
        if (entry.starts_with(".")) entry.erase(0, 1);
        if (entry.empty()) continue;
        if (host == entry) return true;
        if (host.size() > entry.size() && host.ends_with(entry) && host[host.size() - entry.size() - 1] == '.') {
            return true;
        }
    }
    return false;
}

}  // namespace

// An unset variable gives no value; a set but empty one gives "", which either_case then treats as
// unset.
std::optional<std::string> process_environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

std::string url_host(std::string_view url) {
    const auto scheme_end = url.find("://");
    std::string_view rest = scheme_end == std::string_view::npos ? url : url.substr(scheme_end + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
    if (rest.starts_with("[")) return lower(rest.substr(1, rest.find(']') - 1));
    return lower(rest.substr(0, rest.find(':')));
}

std::optional<std::string> proxy_from_environment(std::string_view url, const EnvironmentReader& environment) {
    const auto scheme_end = url.find("://");
    // Without a scheme there is no variable to pick, so the caller gets no answer and falls back.
    if (scheme_end == std::string_view::npos) return std::nullopt;
    const std::string scheme = lower(url.substr(0, scheme_end));
    // no_proxy is checked before any proxy variable, so an excluded host answers "" (go direct)
    // even when no proxy is set at all.
    if (auto no_proxy = either_case(environment, "no_proxy"); no_proxy && excluded(*no_proxy, url_host(url))) {
        return std::string();
    }
    // For "https" this reads https_proxy and then HTTPS_PROXY; http_proxy never serves an https
    // URL.
    if (auto proxy = either_case(environment, scheme + "_proxy")) return proxy;
    return either_case(environment, "all_proxy");
}

}  // namespace quib::curl_platform
