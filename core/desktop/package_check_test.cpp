/*
 * Runs accept_package on two archives signed under one test key, a newer release and an older one.
 * It checks the exact message for each way a package can be offered wrongly: rolled back, renamed,
 * not newer, altered, truncated, with a non-version, or unsigned.
 */
#include "core/desktop/package_check.hpp"

#include <gtest/gtest.h>

#include "core/common/crypto.hpp"

namespace quib::desktop {
namespace {

// Made with the minisign tool and the test key below (`minisign -S -t …`).
constexpr std::string_view kKey = "RWT0LVQAGqAHU1EZnaw2/9eSdqFHJpL3lSr/1P4uftnGcXYr79PM4nBM";
// The signature covers exactly these bytes, so changing or dropping any of them must fail
// verification.
constexpr std::string_view kNewArchive = "archive 1.2.0\n";
constexpr std::string_view kNewName = "quib-desktop-1.2.0-linux-x86_64.tar.gz";
constexpr std::string_view kNewSignature =
    "untrusted comment: signature from minisign secret key\n"
    "RUT0LVQAGqAHUyu/aX1ex9vSSPiNXl3dyhf4dEc9mtGsEpbrRLbJ+ViPkLczYklDlpNlw0+Hq3wEnA+m7drpgRZQpn6MH05yEgQ=\n"
    "trusted comment: timestamp:1765900000\tfile:quib-desktop-1.2.0-linux-x86_64.tar.gz\tversion:1.2.0\n"
    "NwAn1tYrMytLQyXMeOk91MMV2/KZTQNR+0dO7IpiQeGq+wAtEDVWkBUjPdJLkjv+XRDRP5L2mKKDEh4h1f3RAg==\n";
// An older release, properly signed in its day.
constexpr std::string_view kOldArchive = "archive 0.9.0\n";
// The older release's trusted comment names its own file and version, which the rollback and
// renaming cases rely on.
constexpr std::string_view kOldName = "quib-desktop-0.9.0-linux-x86_64.tar.gz";
constexpr std::string_view kOldSignature =
    "untrusted comment: signature from minisign secret key\n"
    "RUT0LVQAGqAHU1OjPaFH4qPoFaadunrFAHJrqnqFRztT0mzhR1B1L8RGd74Jc4ngrot/4Seivyi4FKj7qA4gDTUdjNX0LR+2vgk=\n"
    "trusted comment: timestamp:1700000000\tfile:quib-desktop-0.9.0-linux-x86_64.tar.gz\tversion:0.9.0\n"
    "RjgVdeH1qXlDF0VonBYVEWi88pCAOIE5v8QfNu/fdRzEcjOTCnukJmmNLGOWWe7NaPcshEL14x7q+0kvKuEvDw==\n";

// Builds a manifest with only version, file name and signature, leaving notes and date empty, and
// answers "accepted" or the refusal text. Running defaults to 1.0.0, which is older than 1.2.0 and
// newer than 0.9.0.
std::string verdict(std::string_view version, std::string_view signature, std::string_view name,
                    std::string_view archive, std::string_view running = "1.0.0") {
    const ReleaseManifest manifest{std::string(version), "", "", std::string(name), std::string(signature)};
    // std::get throws if the key does not read, which fails the test rather than silently skipping
    // the checks.
    const auto key = std::get<MinisignPublicKey>(read_minisign_public_key(kKey));
    const auto result = accept_package(key, manifest, name, as_bytes(archive), *parse_semantic_version(running));
    return std::holds_alternative<std::monostate>(result) ? "accepted" : std::get<std::string>(result);
}

TEST(PackageCheck, AcceptsOnlyTheSignedNewerReleaseUnderItsOwnNameAndVersion) {
    struct Case {
        const char* name;
        std::string got;
        std::string expected;
    };
    // The order of the checks decides each message. The old archive under its own name verifies
    // and matches the file, so it fails on version. Renamed as the new one, it fails first on the
    // file name.
    const Case cases[]{
        {"the release as signed", verdict("1.2.0", kNewSignature, kNewName, kNewArchive), "accepted"},
        {"an old signed archive under a newer manifest",
         verdict("1.2.0", kOldSignature, kOldName, kOldArchive),
         "the package is signed as version \"0.9.0\", not 1.2.0"},
        {"an old signed archive renamed as the new one", verdict("1.2.0", kOldSignature, kNewName, kOldArchive),
         "the signature is for the file \"quib-desktop-0.9.0-linux-x86_64.tar.gz\", not "
         "quib-desktop-1.2.0-linux-x86_64.tar.gz"},
        {"an old release offered as what it is", verdict("0.9.0", kOldSignature, kOldName, kOldArchive),
         "version 0.9.0 is not newer than the running one"},
        {"the running version offered again", verdict("1.2.0", kNewSignature, kNewName, kNewArchive, "1.2.0"),
         "version 1.2.0 is not newer than the running one"},
        {"the new signature over the old archive", verdict("1.2.0", kNewSignature, kNewName, kOldArchive),
         "the package does not match its signature"},
        {"a truncated archive", verdict("1.2.0", kNewSignature, kNewName, kNewArchive.substr(0, 7)),
         "the package does not match its signature"},
        {"a manifest with a version that is no version", verdict("latest", kNewSignature, kNewName, kNewArchive),
         "the release's version latest is not a version"},
        {"a manifest without a signature", verdict("1.2.0", "", kNewName, kNewArchive),
         "the signature is not in minisign's format"},
    };
    // Each case is checked on its own with its name printed, so one failure does not hide the
    // others.
    for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.name;
}

}  // namespace
}  // namespace quib::desktop
