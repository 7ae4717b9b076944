#pragma once

#include <string>
#include <string_view>
#include <variant>

namespace quib::desktop {

// What the update endpoint's latest.json says of the newest release.
struct ReleaseManifest {
    std::string version;
    std::string notes;
    std::string pub_date;   // RFC 3339
    std::string url;        // of the archive: absolute, or relative to the manifest's own address
    std::string signature;  // the whole text of the archive's .minisig file
};

// Failures are short texts for the updater's log. Members are texts, none
// given twice; "version", "url" and "signature" are required.
std::variant<ReleaseManifest, std::string> read_release_manifest(std::string_view text);

// The endpoint with "{{target}}" filled in.
std::string endpoint_for_target(std::string_view endpoint, std::string_view target);

struct PackageAddress {
    std::string url;
};

// The archive's address from the manifest's `url`, resolved against the
// manifest's own address; only HTTPS, or plain HTTP to a loopback host.
// Answers the refusal otherwise.
std::variant<PackageAddress, std::string> package_address(std::string_view manifest_address, std::string_view url);

// The last path segment of an address (without query or fragment).
std::string file_name_of(std::string_view address);

// Whether an address may be fetched: HTTPS anywhere, plain HTTP only on
// loopback (tests and local mirrors).
bool fetchable_address(std::string_view address);

}  // namespace quib::desktop
