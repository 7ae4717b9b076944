#pragma once

#include "core/platform/curl/desktop_proxy.hpp"

namespace quib::linux_platform {

// The desktop's proxy through GIO's default proxy resolver: GNOME's proxy
// settings on GNOME, libproxy's view of the desktop elsewhere.
class GioProxyResolver final : public curl_platform::DesktopProxy {
public:
    std::optional<std::string> proxy_for(std::string_view url) override;
};

}  // namespace quib::linux_platform
