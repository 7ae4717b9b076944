/*
 * Checks proxy_from_environment against a table of environments and URLs, and url_host on URLs
 * that carry a user, a port, a query, a fragment or IPv6 brackets. Each row's variables are served
 * from a map by a lambda reader, so the process's real environment never affects a result.
 */
#include "core/platform/curl/proxy_environment.hpp"

#include <gtest/gtest.h>

#include <map>

namespace quib::curl_platform {
namespace {

// One row: a name printed on failure, the variables set, the URL asked about, and the expected
// answer (nullopt for no answer, "" for direct).
struct Case {
    const char* name;
    std::map<std::string, std::string> environment;
    const char* url;
    std::optional<std::string> proxy;
};

TEST(ProxyFromEnvironment, FollowsTheProxyVariablesInBothCases) {
    // The rows cover lower-before-upper precedence, the scheme choosing the variable, the
    // all_proxy fallback and empty values. They also cover no_proxy matching an exact host, a
    // parent domain, "*", and a host behind credentials and a port.
    const std::vector<Case> cases{
        {"nothing set", {}, "https://relay.example:3100/relay/send", std::nullopt},
        {"https_proxy", {{"https_proxy", "http://p:1"}}, "https://relay.example/x", "http://p:1"},
        {"HTTPS_PROXY", {{"HTTPS_PROXY", "http://p:2"}}, "https://relay.example/x", "http://p:2"},
        {"lower case first", {{"https_proxy", "http://low"}, {"HTTPS_PROXY", "http://up"}}, "https://r.example",
         "http://low"},
        {"http_proxy", {{"http_proxy", "http://p:3"}}, "http://relay.example/x", "http://p:3"},
        {"HTTP_PROXY too", {{"HTTP_PROXY", "http://p:4"}}, "http://relay.example/x", "http://p:4"},
        {"the scheme picks the variable", {{"http_proxy", "http://p:3"}}, "https://relay.example/x", std::nullopt},
        {"ALL_PROXY for any scheme", {{"ALL_PROXY", "socks5://s:1080"}}, "https://relay.example", "socks5://s:1080"},
        {"the scheme's own before all_proxy", {{"all_proxy", "http://all"}, {"https_proxy", "http://own"}},
         "https://relay.example", "http://own"},
        {"an empty value counts as unset", {{"https_proxy", ""}, {"HTTPS_PROXY", "http://up"}}, "https://r.example",
         "http://up"},
        {"no_proxy names the host", {{"https_proxy", "http://p"}, {"no_proxy", "other.org, relay.example"}},
         "https://relay.example:3100/x", ""},
        {"NO_PROXY names a parent domain", {{"https_proxy", "http://p"}, {"NO_PROXY", ".example"}},
         "https://relay.EXAMPLE/x", ""},
        {"a suffix that is no domain does not match", {{"https_proxy", "http://p"}, {"no_proxy", "example"}},
         "https://myexample/x", "http://p"},
        {"no_proxy *", {{"https_proxy", "http://p"}, {"no_proxy", "*"}}, "https://relay.example", ""},
        {"no_proxy on an address with user and port",
         {{"http_proxy", "http://p"}, {"no_proxy", "127.0.0.1"}}, "http://u:pw@127.0.0.1:8080/x", ""},
    };
    for (const auto& c : cases) {
        // A missing name reads as unset, while a present one is returned even when empty, so the
        // empty-value row reaches either_case's empty check.
        const auto environment = [&c](const char* name) -> std::optional<std::string> {
            auto found = c.environment.find(name);
            return found == c.environment.end() ? std::nullopt : std::optional<std::string>(found->second);
        };
        // The optional is compared exactly, so "" (direct) and nullopt (no answer) count as
        // different results.
        EXPECT_EQ(proxy_from_environment(c.url, environment), c.proxy) << c.name;
    }
}

TEST(UrlHost, IsTheBareHostLowerCased) {
    // The user, the port, the path, the query and the fragment are all cut, and the host is
    // lower-cased.
    EXPECT_EQ(url_host("https://User@Relay.Example:3100/path?q#f"), "relay.example");
    // The brackets go but the address keeps its colons.
    EXPECT_EQ(url_host("http://[::1]:8080/x"), "::1");
    EXPECT_EQ(url_host("https://relay.example"), "relay.example");
}

}  // namespace
}  // namespace quib::curl_platform
