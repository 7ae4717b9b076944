#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quib::curl_platform {

// Reads an environment variable; no value when it is unset.
using EnvironmentReader = std::function<std::optional<std::string>(const char* name)>;
std::optional<std::string> process_environment(const char* name);

// The proxy that the environment names for a URL: "{scheme}_proxy", then
// "all_proxy", each in lower and in upper case (an empty value counts as
// unset), unless "no_proxy" (either case) names the URL's host: a
// comma-separated list of host names, each matching the host itself and its
// subdomains, or "*" for every host. No value when the environment says
// nothing about the URL; "" when it says to go direct; else the proxy's URL.
std::optional<std::string> proxy_from_environment(std::string_view url,
                                                  const EnvironmentReader& environment = process_environment);

// The host of a URL, lower-cased, without user, port or brackets.
std::string url_host(std::string_view url);

}  // namespace quib::curl_platform
