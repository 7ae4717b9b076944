// quib-update: the update component's console, for release engineers and
// scripts.
//   quib-update verify --pubkey KEY.pub FILE FILE.minisig
//     checks FILE against its minisign signature and the public key; prints
//     {"ok":true,"trustedComment":…} (exit 0) or {"ok":false,"error":…} (exit 1).
// Usage errors exit 2.

#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "core/common/json.hpp"
#include "core/desktop/minisign.hpp"

namespace {

using namespace quib;

constexpr const char* kUsage =
    "usage: quib-update verify --pubkey KEY.pub FILE FILE.minisig\n"
    "Checks FILE against its minisign signature (both of minisign's algorithms) and prints the verdict as JSON.\n"
    "Exit status: 0 verified, 1 refused, 2 usage error.\n";

// Files of a release are small enough to read whole; anything larger is not ours.
constexpr std::streamsize kLargestFile = 512LL * 1024 * 1024;

std::optional<std::string> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    in.seekg(0, std::ios::end);
    const auto size = in.tellg();
    if (size < 0 || size > kLargestFile) return std::nullopt;
    in.seekg(0);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    if (!in.read(bytes.data(), size)) return std::nullopt;
    return bytes;
}

int answer(bool ok, const std::string& member, const std::string& value) {
    OrderedJson out;
    out["ok"] = ok;
    out[member] = value;
    std::cout << out.dump() << "\n";
    return ok ? 0 : 1;
}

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
    const auto& sig = std::get<desktop::MinisignSignature>(signature);
    const auto verdict = desktop::verify_minisign(std::get<desktop::MinisignPublicKey>(key), sig,
                                                  {reinterpret_cast<const std::uint8_t*>(file->data()), file->size()});
    if (auto* refusal = std::get_if<std::string>(&verdict)) return answer(false, "error", *refusal);
    return answer(true, "trustedComment", sig.trusted_comment);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 5 && args[0] == "verify" && args[1] == "--pubkey") return verify(args[2], args[3], args[4]);
    std::cerr << kUsage;
    return 2;
}
