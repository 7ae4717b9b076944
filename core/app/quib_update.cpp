// quib-update: the update component's console, for release engineers and
// scripts.
//   quib-update verify --pubkey KEY.pub FILE FILE.minisig
//     checks FILE against its minisign signature and the public key; prints
//     {"ok":true,"trustedComment":…} (exit 0) or {"ok":false,"error":…} (exit 1).
//   quib-update check --endpoint URL --pubkey KEY.pub --current VERSION [--download-to DIR]
//     runs the updater's check against the endpoint as a program of VERSION
//     would, downloading and verifying a newer release; prints
//     {"state":"current"}, {"state":"ready","version":…,"file":…} or
//     {"state":"failed","error":…} (exit 1).
// Usage errors exit 2.

#include <filesystem>
#include <fstream>
#include <map>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "core/common/json.hpp"
#include "core/desktop/minisign.hpp"
#include "core/desktop/release_component.hpp"
#include "core/platform/curl/curl_http_client.hpp"
#include "core/update_source.hpp"

namespace {

using namespace quib;

constexpr const char* kUsage =
    "usage: quib-update verify --pubkey KEY.pub FILE FILE.minisig\n"
    "       quib-update check --endpoint URL --pubkey KEY.pub --current VERSION [--download-to DIR]\n"
    "verify: checks FILE against its minisign signature (both of minisign's algorithms) and prints the verdict\n"
    "as JSON; exit 0 verified, 1 refused.\n"
    "check: asks the update endpoint (\"{{target}}\" is filled in) for a release newer than VERSION, downloads\n"
    "and verifies it (into DIR with --download-to) and prints the decision as JSON; exit 1 when it failed.\n"
    "Exit status 2: a usage error.\n";

// Files of a release are small enough to read whole; anything larger is not ours.
constexpr std::streamsize kLargestFile = 512LL * 1024 * 1024;

// Reads a whole file as bytes by seeking to the end to learn its size. It gives no value when the
// file cannot be opened, tellg fails (-1), the size exceeds 512 MiB, or the read comes up short.
// An empty file gives an empty string, not "no value".
std::optional<std::string> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    in.seekg(0, std::ios::end);
    const auto size = in.tellg();
    if (size < 0 || size > kLargestFile) return std::nullopt;
    // The seek to the end left the read position there, so it must go back to the start before
    // reading.
    in.seekg(0);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    if (!in.read(bytes.data(), size)) return std::nullopt;
    return bytes;
}

// Prints one JSON line with "ok" first and then the given member, in that order because
// OrderedJson keeps insertion order. For example, answer(false, "error", "cannot read x") prints
// {"ok":false,"error":"cannot read x"} and returns 1, while any true answer returns 0.
int answer(bool ok, const std::string& member, const std::string& value) {
    OrderedJson out;
    out["ok"] = ok;
    out[member] = value;
    std::cout << out.dump() << "\n";
    return ok ? 0 : 1;
}

// All three files are read before anything is parsed, so an unreadable file is reported ahead of a
// malformed key or signature. Each parse or verify step holds a string when it refuses, and that
// string becomes the printed error.
int verify(const std::string& key_path, const std::string& file_path, const std::string& signature_path) {
    const auto key_text = read_file(key_path);
    if (!key_text) return answer(false, "error", "cannot read the public key " + key_path);
    const auto file = read_file(file_path);
    if (!file) return answer(false, "error", "cannot read " + file_path);
    const auto signature_text = read_file(signature_path);
    if (!signature_text) return answer(false, "error", "cannot read " + signature_path);

    auto key = desktop::read_minisign_public_key(*key_text);
    if (auto* error = std::get_if<std::string>(&key)) return answer(false, "error", *error);
    auto signature = desktop::read_minisign_signature(*signature_text);
    if (auto* error = std::get_if<std::string>(&signature)) return answer(false, "error", *error);
    // The signature is kept by reference because its trusted comment is what a successful verify
    // prints.
    const auto& sig = std::get<desktop::MinisignSignature>(signature);
    // The file's chars are viewed as unsigned bytes through a span over the same buffer.
    const auto verdict = desktop::verify_minisign(std::get<desktop::MinisignPublicKey>(key), sig,
                                                  {reinterpret_cast<const std::uint8_t*>(file->data()), file->size()});
    if (auto* refusal = std::get_if<std::string>(&verdict)) return answer(false, "error", *refusal);
    return answer(true, "trustedComment", sig.trusted_comment);
}

// The console installs nothing.
class NoInstall final : public platform::PackageInstaller {
public:
    // Gives the same message for any name and bytes, and never looks at either.
    std::optional<std::string> install(std::string_view, std::span<const std::uint8_t>) override {
        return "quib-update does not install";
    }
};

// Prints "state" and adds "version" and "file" only for "ready", "error" only for "failed"; other
// arguments are ignored. Only "failed" exits 1, so decided("current") prints {"state":"current"}
// and returns 0.
int decided(const std::string& state, const std::string& version = "", const std::string& file = "",
            const std::string& error = "") {
    OrderedJson out;
    out["state"] = state;
    if (state == "ready") {
        out["version"] = version;
        out["file"] = file;
    }
    if (state == "failed") out["error"] = error;
    std::cout << out.dump() << "\n";
    return state == "failed" ? 1 : 0;
}

// Truncates any existing file. Success is read from the stream after flushing, and a failed open
// or write leaves the stream failed too, so those report false as well.
bool write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
}

// The key is read and parsed before any HTTP client exists, so a bad key fails without contacting
// the endpoint.
int check(const std::string& endpoint, const std::string& key_path, const std::string& current,
          const std::optional<std::string>& download_to) {
    const auto key_text = read_file(key_path);
    if (!key_text) return decided("failed", "", "", "cannot read the public key " + key_path);
    auto key = desktop::read_minisign_public_key(*key_text);
    if (auto* error = std::get_if<std::string>(&key)) return decided("failed", "", "", *error);

    curl_platform::CurlHttpClient http;
    NoInstall installer;
    desktop::ReleaseComponent component{
        http, installer,
        desktop::ReleaseSource{endpoint, std::string(kUpdateTarget), std::get<desktop::MinisignPublicKey>(key), current}};
    // The result holds a failure, an up-to-date verdict or an available update. The first two are
    // ruled out before std::get reads the third.
    auto checked = component.check();
    if (auto* failure = std::get_if<desktop::UpdateFailure>(&checked)) return decided("failed", "", "", failure->text);
    if (std::holds_alternative<desktop::UpToDate>(checked)) return decided("current");
    const auto update = std::get<desktop::AvailableUpdate>(checked);
    // The release is downloaded even without --download-to; in that case only its name is reported
    // and the bytes are dropped.
    auto downloaded = component.download(update);
    if (auto* failure = std::get_if<desktop::UpdateFailure>(&downloaded)) return decided("failed", "", "", failure->text);
    // Without a folder, "file" is the bare release file name rather than a path.
    if (!download_to) return decided("ready", update.version, update.file_name);

    const auto& package = std::get<std::vector<std::uint8_t>>(downloaded);
    // The folder is not created here, so a missing folder surfaces as "cannot write".
    const auto file = std::filesystem::path(*download_to) / update.file_name;
    // The signature is written only after the package succeeds, because of the short-circuit.
    // Either failure reports the package's path, and a package already written stays on disk.
    if (!write_file(file, {reinterpret_cast<const char*>(package.data()), package.size()}) ||
        !write_file(file.string() + ".minisig", update.signature)) {
        return decided("failed", "", "", "cannot write " + file.string());
    }
    return decided("ready", update.version, file.string());
}

// `--name VALUE` pairs after the action, each name at most once.
std::optional<std::map<std::string, std::string>> options(const std::vector<std::string>& args) {
    // Starts at index 1 to skip the action and reads names and values in pairs. For
    // {"check","--endpoint","U","--pubkey"}, i=3 has no value after it, so the result is empty.
    // Values themselves are not checked, so "--a --b" takes "--b" as the value of "--a".
    std::map<std::string, std::string> found;
    for (std::size_t i = 1; i < args.size(); i += 2) {
        if (i + 1 >= args.size() || !args[i].starts_with("--") || found.count(args[i]) != 0) return std::nullopt;
        found[args[i]] = args[i + 1];
    }
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    // verify takes exactly five words in one fixed order, with --pubkey right after the action.
    if (args.size() == 5 && args[0] == "verify" && args[1] == "--pubkey") return verify(args[2], args[3], args[4]);
    if (!args.empty() && args[0] == "check") {
        auto given = options(args);
        if (given && given->count("--endpoint") && given->count("--pubkey") && given->count("--current")) {
            std::optional<std::string> download_to;
            if (given->count("--download-to")) download_to = given->at("--download-to");
            // The count of names must be exactly the three required names plus --download-to when
            // given, so any unknown name, such as "--foo bar", falls through to the usage text.
            if (given->size() == 3u + (download_to ? 1u : 0u)) {
                return check(given->at("--endpoint"), given->at("--pubkey"), given->at("--current"), download_to);
            }
        }
    }
    // Any other command line prints the usage text on stderr and exits 2.
    std::cerr << kUsage;
    return 2;
}
