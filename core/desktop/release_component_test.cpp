/*
 * Drives ReleaseComponent with a fake HTTP client and an installer that records its calls. The
 * tests cover the manifest request's address and size cap, the decision for each kind of manifest
 * answer, and the refusal of a plain-HTTP endpoint before any request. They also cover the
 * signature checks on download, installer failures passed on, and stop ending a pending wait.
 */
#include "core/desktop/release_component.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "core/common/json.hpp"
#include "core/platform/fake/fake_http_client.hpp"

namespace quib::desktop {
namespace {

// Made with the minisign tool (`minisign -S -t …`) under the key below.
constexpr std::string_view kKey = "RWT0LVQAGqAHU1EZnaw2/9eSdqFHJpL3lSr/1P4uftnGcXYr79PM4nBM";
// The signature below covers exactly these bytes and names kName and version 1.2.0, which the
// download cases vary one at a time.
constexpr std::string_view kArchive = "archive 1.2.0\n";
constexpr std::string_view kSignature =
    "untrusted comment: signature from minisign secret key\n"
    "RUT0LVQAGqAHUyu/aX1ex9vSSPiNXl3dyhf4dEc9mtGsEpbrRLbJ+ViPkLczYklDlpNlw0+Hq3wEnA+m7drpgRZQpn6MH05yEgQ=\n"
    "trusted comment: timestamp:1765900000\tfile:quib-desktop-1.2.0-linux-x86_64.tar.gz\tversion:1.2.0\n"
    "NwAn1tYrMytLQyXMeOk91MMV2/KZTQNR+0dO7IpiQeGq+wAtEDVWkBUjPdJLkjv+XRDRP5L2mKKDEh4h1f3RAg==\n";
constexpr std::string_view kName = "quib-desktop-1.2.0-linux-x86_64.tar.gz";
// The placeholder is filled with the fixture's target, giving the address the first test expects.
constexpr std::string_view kEndpoint = "https://updates.example/desktop/{{target}}/latest.json";

// Produces the manifest as JSON text. url defaults to the bare file name, so it resolves beside
// the manifest.
std::string manifest(std::string_view version, std::string_view url = kName, std::string_view signature = kSignature) {
    OrderedJson json;
    json["version"] = version;
    json["notes"] = "";
    json["pub_date"] = "2026-12-16T10:00:00Z";
    json["url"] = url;
    json["signature"] = signature;
    return json.dump();
}

// Records each call as the version, a space, and the archive's bytes. It answers with whatever
// failure text the test sets, which is none by default.
class RecordingInstaller final : public platform::PackageInstaller {
public:
    std::optional<std::string> install(std::string_view version, std::span<const std::uint8_t> archive) override {
        installed.emplace_back(version);
        installed.back() += " " + std::string(archive.begin(), archive.end());
        return answer;
    }
    std::vector<std::string> installed;
    std::optional<std::string> answer;
};

// A component for linux-x86_64 running 1.0.0. Each test or case builds a fresh one, so requests
// and answers do not carry over.
struct Fixture {
    fake::FakeHttpClient http;
    RecordingInstaller installer;
    ReleaseComponent component{http, installer,
                               ReleaseSource{std::string(kEndpoint), "linux-x86_64",
                                             std::get<MinisignPublicKey>(read_minisign_public_key(kKey)), "1.0.0"}};
};

// What a check decided, as one line.
std::string decision(const std::variant<UpToDate, AvailableUpdate, UpdateFailure>& checked) {
    // Reduces a check's outcome to one string so that cases compare with a single EXPECT_EQ.
    if (std::holds_alternative<UpToDate>(checked)) return "up to date";
    if (auto* failure = std::get_if<UpdateFailure>(&checked)) return failure->text;
    const auto& update = std::get<AvailableUpdate>(checked);
    return update.version + " at " + update.package_url + " as " + update.file_name;
}

TEST(ReleaseComponent, AsksForTheTargetsManifestWithASizeCap) {
    Fixture f;
    f.http.answer_with(200, manifest("1.0.0"));
    EXPECT_EQ(decision(f.component.check()), "up to date");
    ASSERT_EQ(f.http.requests().size(), 1u);
    EXPECT_EQ(f.http.methods(), (std::vector<std::string>{"GET"}));
    EXPECT_EQ(f.http.requests()[0].url, "https://updates.example/desktop/linux-x86_64/latest.json");
    // The manifest request must ask for no more than kLargestManifest bytes of body.
    EXPECT_EQ(f.http.requests()[0].max_body, kLargestManifest);
}

TEST(ReleaseComponent, DecidesFromTheManifest) {
    struct Case {
        const char* name;
        std::function<void(fake::FakeHttpClient&)> answer;
        std::string expected;
    };
    // Returns a setup that makes the fake answer with the given status and body.
    const auto answering = [](long status, std::string body) {
        return [status, body](fake::FakeHttpClient& http) { http.answer_with(status, body); };
    };
    // Each expectation traces check. A bare file name resolves against the manifest's folder,
    // while an absolute URL is kept and its last segment becomes the file name. Equal, older and
    // pre-release versions stop at the comparison before the URL is looked at. A plain-HTTP
    // package URL fails in package_address.
    const Case cases[]{
        {"a newer version, beside the manifest", answering(200, manifest("1.2.0")),
         "1.2.0 at https://updates.example/desktop/linux-x86_64/quib-desktop-1.2.0-linux-x86_64.tar.gz as "
         "quib-desktop-1.2.0-linux-x86_64.tar.gz"},
        {"a newer version elsewhere", answering(200, manifest("1.2.0", "https://cdn.example/r/q.tar.gz")),
         "1.2.0 at https://cdn.example/r/q.tar.gz as q.tar.gz"},
        {"the same version", answering(200, manifest("1.0.0")), "up to date"},
        {"an older version", answering(200, manifest("0.9.0")), "up to date"},
        {"a pre-release of the running version", answering(200, manifest("1.0.0-rc.1")), "up to date"},
        {"a package over plain HTTP", answering(200, manifest("1.2.0", "http://cdn.example/q.tar.gz")),
         "Could not fetch a valid release JSON: the package's address is not HTTPS"},
        {"a version that is none", answering(200, manifest("latest")),
         "Could not fetch a valid release JSON: the version \"latest\" is not a semantic version"},
        {"not JSON", answering(200, "<html>"),
         "Could not fetch a valid release JSON: the release manifest is not JSON: parse error at line 1, column 1: syntax "
         "error while parsing value - invalid literal; last read: '<'"},
        {"a missing manifest", answering(404, "not found"), "Could not fetch a valid release JSON: status 404"},
        {"no answer", [](fake::FakeHttpClient& http) { http.fail_with("Could not resolve host: updates.example"); },
         "Could not fetch a valid release JSON: Could not resolve host: updates.example"},
    };
    // A fresh fixture per case, since the fake keeps the requests it saw.
    for (const auto& c : cases) {
        Fixture f;
        c.answer(f.http);
        EXPECT_EQ(decision(f.component.check()), c.expected) << c.name;
    }
}

TEST(ReleaseComponent, RefusesAnEndpointThatIsNotHttps) {
    fake::FakeHttpClient http;
    RecordingInstaller installer;
    // The host is not loopback, so fetchable_address refuses the filled address, and the message
    // shows it with the target in place.
    ReleaseComponent component{http, installer,
                               ReleaseSource{"http://updates.example/{{target}}/latest.json", "linux-x86_64",
                                             std::get<MinisignPublicKey>(read_minisign_public_key(kKey)), "1.0.0"}};
    EXPECT_EQ(decision(component.check()),
              "Could not fetch a valid release JSON: the endpoint http://updates.example/linux-x86_64/latest.json is "
              "not an HTTPS address");
    // The refusal comes before fetch, so the fake saw no request.
    EXPECT_TRUE(http.requests().empty());
}

TEST(ReleaseComponent, DownloadsOnlyWhatTheKeySignedForThisFileAndVersion) {
    struct Case {
        const char* name;
        std::string version;
        std::string url;
        std::string signature;
        long status;
        std::string body;
        std::string expected;
    };
    // The package address as check would resolve kName beside the manifest.
    const std::string url = "https://updates.example/desktop/linux-x86_64/" + std::string(kName);
    // Each failing case changes one thing from the signed release: the bytes, the version offered,
    // the file name, or the status. A 404 fails before any signature check.
    const Case cases[]{
        {"the release as signed", "1.2.0", url, std::string(kSignature), 200, std::string(kArchive), "archive 1.2.0\n"},
        {"a changed byte", "1.2.0", url, std::string(kSignature), 200, "archive 1.2.1\n",
         "refused quib-desktop-1.2.0-linux-x86_64.tar.gz: the package does not match its signature"},
        {"offered as another version", "1.3.0", url, std::string(kSignature), 200, std::string(kArchive),
         "refused quib-desktop-1.2.0-linux-x86_64.tar.gz: the package is signed as version \"1.2.0\", not 1.3.0"},
        {"under another name", "1.2.0", "https://updates.example/other.tar.gz", std::string(kSignature), 200,
         std::string(kArchive),
         "refused other.tar.gz: the signature is for the file \"quib-desktop-1.2.0-linux-x86_64.tar.gz\", not "
         "other.tar.gz"},
        {"a missing package", "1.2.0", url, std::string(kSignature), 404, "", "Download request failed with status: 404"},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.http.answer_with(c.status, c.body);
        // For these URLs without query, the file name is the last segment, as file_name_of would
        // give.
        const std::string file = c.url.substr(c.url.rfind('/') + 1);
        auto downloaded = f.component.download(AvailableUpdate{c.version, c.url, file, c.signature});
        const std::string got = std::holds_alternative<UpdateFailure>(downloaded)
                                    ? std::get<UpdateFailure>(downloaded).text
                                    : std::string(std::get<std::vector<std::uint8_t>>(downloaded).begin(),
                                                  std::get<std::vector<std::uint8_t>>(downloaded).end());
        EXPECT_EQ(got, c.expected) << c.name;
        // Every case, whether it fails or not, must have asked with the package size cap.
        EXPECT_EQ(f.http.requests().at(0).max_body, kLargestPackage) << c.name;
    }
}

TEST(ReleaseComponent, InstallsThroughThePlatformAndPassesItsFailureOn) {
    Fixture f;
    // The empty signature does not matter, because install passes the package on without checking
    // it.
    const AvailableUpdate update{"1.2.0", "https://u/p.tar.gz", "p.tar.gz", ""};
    EXPECT_FALSE(f.component.install(update, {'a', 'b'}).has_value());
    // The installer's failure text becomes the UpdateFailure text unchanged.
    f.installer.answer = "this copy runs from /build/bin, not from a per-user install";
    EXPECT_EQ(f.component.install(update, {'a', 'b'})->text, "this copy runs from /build/bin, not from a per-user install");
    // Both calls reached the installer with the version and the bytes a and b.
    EXPECT_EQ(f.installer.installed, (std::vector<std::string>{"1.2.0 ab", "1.2.0 ab"}));
}

TEST(ReleaseComponent, StoppingEndsAWaitForTheNetwork) {
    Fixture f;  // the fake holds the request: no answer comes
    std::variant<UpToDate, AvailableUpdate, UpdateFailure> checked;
    // check blocks in fetch until an answer or stop comes, so it runs on its own thread.
    std::thread check([&] { checked = f.component.check(); });
    while (f.http.held() == 0) std::this_thread::yield();
    // Stop comes only once the fake holds the request, so it interrupts a wait that is already
    // under way.
    f.component.stop();
    check.join();
    // The "stopped" reason from fetch surfaces as a manifest failure.
    EXPECT_EQ(decision(checked), "Could not fetch a valid release JSON: stopped");
}

}  // namespace
}  // namespace quib::desktop
