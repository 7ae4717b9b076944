#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quib::curl_platform {

// The desktop's own proxy setting (the system's, not the process
// environment's), which each platform reads its own way.
class DesktopProxy {
public:
    virtual ~DesktopProxy() = default;

    // The proxy for the URL as its URL ("http://host:port", "socks5://…"),
    // "" to go direct; no value when the desktop has no answer. May block
    // briefly (it may read settings or a proxy script); never called on the
    // transfer loop.
    virtual std::optional<std::string> proxy_for(std::string_view url) = 0;
};

}  // namespace quib::curl_platform
