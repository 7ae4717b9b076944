/*
 * Loads the Wycheproof Ed25519 JSON file into a flat list of cases for the C++ tests.
 * wycheproof_ed25519 walks each test group, decodes that group's public key once with from_hex and
 * copies it into every case of the group, then decodes each test's message and signature the same
 * way. A missing field, odd-length hex or a result other than "valid"/"invalid" throws, so a
 * caller gets either the whole list or an exception.
 */
#pragma once

// Project Wycheproof's Ed25519 verification cases (tests/vectors/wycheproof,
// Apache License 2.0), read for the C++ tests. QUIB_TEST_VECTORS_DIR is set
// by the build.

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quib::test_vectors {

// Each byte comes from two hex digits read in base 16: "0aff" gives {0x0a, 0xff}, and an empty
// string gives an empty vector.
inline std::vector<std::uint8_t> from_hex(const std::string& hex) {
    if (hex.size() % 2 != 0) throw std::invalid_argument("odd hex: " + hex);
    std::vector<std::uint8_t> out(hex.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    return out;
}

struct Ed25519Case {
    int id;
    std::string flags;  // joined by " ", for messages
    std::vector<std::uint8_t> public_key, message, signature;
    bool valid;  // the file's result: "valid" or "invalid" (it has no "acceptable" case)
};

inline std::vector<Ed25519Case> wycheproof_ed25519() {
    std::ifstream in(std::string(QUIB_TEST_VECTORS_DIR) + "/wycheproof/ed25519_test.json");
    if (!in) throw std::runtime_error("no Ed25519 vectors under " QUIB_TEST_VECTORS_DIR);
    const auto file = nlohmann::json::parse(in);
    std::vector<Ed25519Case> cases;
    for (const auto& group : file.at("testGroups")) {
        const auto key = from_hex(group.at("publicKey").at("pk").get<std::string>());
        for (const auto& test : group.at("tests")) {
            std::string flags;
            // Flags are joined with single spaces: ["A","B"] gives "A B", and an empty list gives
            // "".
            for (const auto& flag : test.at("flags")) flags += (flags.empty() ? "" : " ") + flag.get<std::string>();
            const auto result = test.at("result").get<std::string>();
            // Any other result is rejected here, so the bool below never turns an unknown value
            // into invalid without notice.
            if (result != "valid" && result != "invalid") throw std::runtime_error("unexpected result " + result);
            cases.push_back({test.at("tcId").get<int>(), flags, key, from_hex(test.at("msg").get<std::string>()),
                             from_hex(test.at("sig").get<std::string>()), result == "valid"});
        }
    }
    return cases;
}

}  // namespace quib::test_vectors
