// The update endpoint's manifest and the package address it names, whatever
// the endpoint sends. A manifest read has its required members; a package
// address is HTTPS with a host, or plain HTTP to a loopback host only; a
// relative url names a file in the manifest's own folder.
//
// The first line is the manifest's own address, the rest the manifest's
// text; the manifest's url is also tried as an address alone.

#include <arpa/inet.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "core/desktop/release_manifest.hpp"
#include "tests/fuzz/fuzz_check.hpp"

namespace {

using namespace quib::desktop;

// The host of a plain-HTTP address, by RFC 3986's authority rules.
std::string_view http_host(std::string_view address) {
    address.remove_prefix(std::string_view("http://").size());
    address = address.substr(0, address.find_first_of("/?#"));
    if (const auto at = address.rfind('@'); at != std::string_view::npos) address.remove_prefix(at + 1);
    if (address.starts_with("[")) return address.substr(0, address.find(']') + 1);
    return address.substr(0, address.find(':'));
}

bool loopback_host(std::string_view host) {
    if (host == "localhost" || host == "[::1]") return true;
    in_addr ip{};
    const std::string text(host);
    return inet_pton(AF_INET, text.c_str(), &ip) == 1 && (ntohl(ip.s_addr) >> 24) == 127;
}

void check_address(std::string_view manifest_address, std::string_view url) {
    const auto address = package_address(manifest_address, url);
    const auto* accepted = std::get_if<PackageAddress>(&address);
    if (accepted == nullptr) {
        FUZZ_REQUIRE(!std::get<std::string>(address).empty());
        return;
    }
    const auto& resolved = accepted->url;
    FUZZ_REQUIRE(fetchable_address(resolved));
    FUZZ_REQUIRE(resolved.starts_with("https://") || resolved.starts_with("http://"));
    if (resolved.starts_with("http://")) FUZZ_REQUIRE(loopback_host(http_host(resolved)));
    if (url.find("://") == std::string_view::npos) {
        const auto folder = manifest_address.substr(0, manifest_address.find_first_of("?#"));
        FUZZ_REQUIRE(file_name_of(resolved) == url);
        FUZZ_REQUIRE(resolved.size() > url.size());
        const auto prefix = std::string_view(resolved).substr(0, resolved.size() - url.size());
        FUZZ_REQUIRE(prefix.back() == '/');
        FUZZ_REQUIRE(std::string(folder).append("/").starts_with(prefix));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto end = input.find('\n');
    const auto manifest_address = input.substr(0, end);
    const auto text = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);

    const auto read = read_release_manifest(text);
    if (const auto* manifest = std::get_if<ReleaseManifest>(&read)) {
        FUZZ_REQUIRE(!manifest->version.empty() && !manifest->url.empty() && !manifest->signature.empty());
        check_address(manifest_address, manifest->url);
    } else {
        FUZZ_REQUIRE(!std::get<std::string>(read).empty());
    }
    // The address line alone, as a manifest's absolute url.
    check_address("https://updates.example/desktop/linux-x86_64/latest.json", manifest_address);
    (void)endpoint_for_target(manifest_address, text);
    return 0;
}
