/*
 * Checks the manifest reader, the package address resolution and the small address helpers through
 * their public functions only. `read` turns either outcome into one string, so each case is a
 * single comparison. The address cases do the same through `resolve`, which prefixes refusals with
 * "refused: ".
 */
#include "core/desktop/release_manifest.hpp"

#include <gtest/gtest.h>

namespace quib::desktop {
namespace {

// The members are joined with '|' in declaration order, so an absent optional member leaves an
// empty slot, e.g. "1.2.0|||a.tar.gz|S". An error comes back as its own text.
std::string read(std::string_view text) {
    auto result = read_release_manifest(text);
    if (auto* error = std::get_if<std::string>(&result)) return *error;
    const auto& m = std::get<ReleaseManifest>(result);
    return m.version + "|" + m.notes + "|" + m.pub_date + "|" + m.url + "|" + m.signature;
}

TEST(ReleaseManifest, ReadsTheEndpointsRecord) {
    EXPECT_EQ(read(R"({"version":"1.2.0","notes":"Fixes","pub_date":"2026-12-16T10:00:00Z","url":"a.tar.gz","signature":"S"})"),
              "1.2.0|Fixes|2026-12-16T10:00:00Z|a.tar.gz|S");
    // The unknown member "other" is passed over, and the missing notes and pub_date read as empty.
    EXPECT_EQ(read(R"({"version":"1.2.0","url":"a.tar.gz","signature":"S","other":[1]})"), "1.2.0|||a.tar.gz|S");
    // Checked by prefix only, since the JSON parser's own message follows "is not JSON: ". A
    // version given twice is refused at that parse step, not reported as a missing or wrongly
    // typed member.
    const std::pair<std::string_view, std::string_view> refused[]{
        {"", "the release manifest is not JSON: "},
        {"[]", "the release manifest is not an object"},
        {R"({"url":"a","signature":"S"})", "the release manifest has no version"},
        {R"({"version":"1.2.0","signature":"S"})", "the release manifest has no url"},
        {R"({"version":"1.2.0","url":"a"})", "the release manifest has no signature"},
        {R"({"version":1,"url":"a","signature":"S"})", "the release manifest's version is not a text"},
        {R"({"version":"1.2.0","version":"9.9.9","url":"a","signature":"S"})", "the release manifest is not JSON: "},
    };
    // `read` is called a second time only to print the actual text when the prefix does not match.
    for (const auto& [text, expected] : refused) EXPECT_TRUE(read(text).starts_with(expected)) << text << " → " << read(text);
}

TEST(ReleaseManifest, ResolvesThePackageAddressSafely) {
    const std::string_view manifest = "https://updates.example/desktop/linux-x86_64/latest.json";
    // Both outcomes become one string: the resolved address, or "refused: " with the refusal, so a
    // refusal can never equal an expected address.
    auto resolve = [&](std::string_view base, std::string_view url) {
        auto result = package_address(base, url);
        if (auto* found = std::get_if<PackageAddress>(&result)) return found->url;
        return "refused: " + std::get<std::string>(result);
    };
    // A bare file name takes the place of the manifest's last segment, latest.json.
    EXPECT_EQ(resolve(manifest, "quib-desktop-1.2.0-linux-x86_64.tar.gz"),
              "https://updates.example/desktop/linux-x86_64/quib-desktop-1.2.0-linux-x86_64.tar.gz");
    EXPECT_EQ(resolve(manifest, "https://cdn.example/q.tar.gz"), "https://cdn.example/q.tar.gz");
    // A base with no path still gets a '/' before the file name.
    EXPECT_EQ(resolve("https://updates.example", "q.tar.gz"), "https://updates.example/q.tar.gz");
    // The manifest address's query is dropped, and plain HTTP is kept because the host is a
    // loopback IP; the port stays.
    EXPECT_EQ(resolve("http://127.0.0.1:8080/latest.json?x=1", "q.tar.gz"), "http://127.0.0.1:8080/q.tar.gz");
    // Anything but one plain file name is refused: going up, into a subfolder, from the root, with
    // a query, or with a backslash.
    for (std::string_view url : {"../q.tar.gz", "sub/q.tar.gz", "/q.tar.gz", "..", "q.tar.gz?x", "a\\b"}) {
        EXPECT_EQ(resolve(manifest, url), "refused: the release manifest's url is not a file beside it") << url;
    }
    // Schemes other than HTTPS are refused, and so is plain HTTP unless the host itself is
    // loopback. User info before '@' does not count as the host. Longer names that only begin with
    // localhost or 127 are refused, as are an octet over 255, only three octets, and a zero-padded
    // octet.
    for (std::string_view url : {"http://cdn.example/q.tar.gz", "file:///tmp/q.tar.gz", "ftp://x/q",
                                 "http://localhost.evil.example/q", "http://127.0.0.1@evil.example/q",
                                 "http://127.0.0.1.evil.example/q", "http://127.evil.example/q", "http://127.0.0.256/q",
                                 "http://127.0.0/q", "http://127.00.0.1/q"}) {
        EXPECT_EQ(resolve(manifest, url), "refused: the package's address is not HTTPS") << url;
    }
}

TEST(ReleaseManifest, FillsTheTargetAndNamesTheFile) {
    // "{{target}}" is replaced where it stands.
    EXPECT_EQ(endpoint_for_target("https://u.example/desktop/{{target}}/latest.json", "linux-x86_64"),
              "https://u.example/desktop/linux-x86_64/latest.json");
    // The query and fragment are cut off before the last segment is taken.
    EXPECT_EQ(file_name_of("https://u.example/a/quib.tar.gz?sig=1#x"), "quib.tar.gz");
    EXPECT_TRUE(fetchable_address("http://localhost:1234/x"));
    EXPECT_TRUE(fetchable_address("http://[::1]:1234/x"));
    // An HTTPS address with no host is not fetchable.
    EXPECT_FALSE(fetchable_address("https://"));
}

}  // namespace
}  // namespace quib::desktop
