/*
 * Reads the release manifest and checks the addresses it leads to. The JSON is parsed into five
 * text members, the endpoint's placeholder is filled, and the package URL is resolved against the
 * manifest's address. An address may be fetched over HTTPS with a host, or over plain HTTP only to
 * a loopback host.
 */
#include "core/desktop/release_manifest.hpp"

#include "core/common/json.hpp"

namespace quib::desktop {
namespace {

std::string_view host_of(std::string_view address, std::string_view scheme) {
    address.remove_prefix(scheme.size());
    address = address.substr(0, address.find_first_of("/?#"));
    if (const auto at = address.rfind('@'); at != std::string_view::npos) address.remove_prefix(at + 1);
    if (address.starts_with("[")) return address.substr(0, address.find(']') + 1);
    return address.substr(0, address.find(':'));
}

// A dotted IPv4 address of the loopback network 127.0.0.0/8, such as
// 127.0.0.1, written plainly; not a name that merely begins with "127."
// (127.0.0.1.example.com).
bool loopback_ipv4(std::string_view host) {
    int parts = 0;
    while (true) {
        const auto end = host.find('.');
        const auto part = host.substr(0, end);
        // Decimal without leading zeros, which some readers take for octal.
        if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != std::string_view::npos ||
            (part.size() > 1 && part[0] == '0')) {
            return false;
        }
        int value = 0;
        for (char c : part) value = value * 10 + (c - '0');
        if (value > 255 || (parts == 0 && value != 127)) return false;
        ++parts;
        if (end == std::string_view::npos) break;
        host.remove_prefix(end + 1);
    }
    // Exactly four parts are needed, so 127.1 and 127.0.0.1.2 fail. A trailing dot leaves an empty
    // part and fails above.
    return parts == 4;
}

}  // namespace

std::variant<ReleaseManifest, std::string> read_release_manifest(std::string_view text) {
    // A member named twice is rejected rather than having one of its values picked.
    auto read = read_json(text, /*refuse_duplicates=*/true);
    if (!read) return "the release manifest is not JSON: " + std::string(json_error_reason(read.error()));
    const auto& value = read.value();
    if (!value.is_object()) return std::string("the release manifest is not an object");
    ReleaseManifest manifest;
    const std::pair<const char*, std::string*> members[]{{"version", &manifest.version},
                                                         {"notes", &manifest.notes},
                                                         {"pub_date", &manifest.pub_date},
                                                         {"url", &manifest.url},
                                                         {"signature", &manifest.signature}};
    for (const auto& [name, field] : members) {
        const auto found = value.find(name);
        // An absent or null member leaves its field empty, and any other value that is not text is
        // an error.
        if (found == value.end() || found->is_null()) continue;
        if (!found->is_string()) return std::string("the release manifest's ") + name + " is not a text";
        *field = found->get<std::string>();
    }
    // Notes and pub_date may stay empty. Version, url and signature must not be empty, whether
    // they were absent, null or an empty string.
    for (const auto& [name, field] : {std::pair{"version", &manifest.version}, std::pair{"url", &manifest.url},
                                      std::pair{"signature", &manifest.signature}}) {
        if (field->empty()) return std::string("the release manifest has no ") + name;
    }
    return manifest;
}

std::string endpoint_for_target(std::string_view endpoint, std::string_view target) {
    std::string filled(endpoint);
    constexpr std::string_view kPlaceholder = "{{target}}";
    // The search resumes after the inserted target, so a target containing the placeholder is not
    // replaced again.
    for (auto at = filled.find(kPlaceholder); at != std::string::npos; at = filled.find(kPlaceholder, at)) {
        filled.replace(at, kPlaceholder.size(), target);
        at += target.size();
    }
    return filled;
}

bool fetchable_address(std::string_view address) {
    // HTTPS needs only a non-empty host. Plain HTTP is allowed only to localhost, [::1] or a plain
    // 127.x.x.x address.
    if (address.starts_with("https://")) return !host_of(address, "https://").empty();
    if (!address.starts_with("http://")) return false;
    const auto host = host_of(address, "http://");
    return host == "localhost" || host == "[::1]" || loopback_ipv4(host);
}

std::variant<PackageAddress, std::string> package_address(std::string_view manifest_address, std::string_view url) {
    std::string resolved;
    if (url.find("://") != std::string_view::npos) {
        resolved = std::string(url);
    } else {
        // A relative address may only name a file beside the manifest:
        // nothing that climbs out of the release's folder or adds a query.
        if (url.empty() || url == "." || url == ".." || url.find_first_of("/\\?#:") != std::string_view::npos) {
            return std::string("the release manifest's url is not a file beside it");
        }
        const auto base = manifest_address.substr(0, manifest_address.find_first_of("?#"));
        const auto path_start = base.find('/', base.find("://") + 3);
        if (path_start == std::string_view::npos) {
            resolved = std::string(base) + "/" + std::string(url);
        } else {
            resolved = std::string(base.substr(0, base.rfind('/') + 1)) + std::string(url);
        }
    }
    // Any address that fetchable_address rejects, such as plain HTTP or an unknown scheme, gets
    // this message.
    if (!fetchable_address(resolved)) return std::string("the package's address is not HTTPS");
    return PackageAddress{std::move(resolved)};
}

std::string file_name_of(std::string_view address) {
    // Drops query and fragment, then keeps what follows the last slash. With no slash, the whole
    // address is returned.
    address = address.substr(0, address.find_first_of("?#"));
    const auto slash = address.rfind('/');
    return std::string(slash == std::string_view::npos ? address : address.substr(slash + 1));
}

}  // namespace quib::desktop
