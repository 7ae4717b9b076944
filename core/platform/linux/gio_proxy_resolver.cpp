#include "core/platform/linux/gio_proxy_resolver.hpp"

#include <gio/gio.h>

namespace quib::linux_platform {

std::optional<std::string> GioProxyResolver::proxy_for(std::string_view url) {
    GProxyResolver* resolver = g_proxy_resolver_get_default();  // not ours to free
    if (resolver == nullptr) return std::nullopt;
    const std::string text(url);
    GError* error = nullptr;
    gchar** proxies = g_proxy_resolver_lookup(resolver, text.c_str(), nullptr, &error);
    if (proxies == nullptr) {
        g_clear_error(&error);
        return std::nullopt;
    }
    // The first is the one to try; the others are fallbacks we do not walk.
    std::string first = proxies[0] != nullptr ? proxies[0] : "direct://";
    g_strfreev(proxies);
    if (first == "direct://") return std::string();
    // GIO's generic SOCKS means any version; version 5 is what desktops set up.
    if (first.starts_with("socks://")) first = "socks5://" + first.substr(8);
    return first;
}

}  // namespace quib::linux_platform
