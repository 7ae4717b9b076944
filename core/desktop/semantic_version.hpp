#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quib::desktop {

// A version as Semantic Versioning 2.0.0 writes it: MAJOR.MINOR.PATCH, an
// optional pre-release after "-" and optional build data after "+".
struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre_release;  // dot-separated identifiers; empty for a release

    // Ordering by precedence: build data is ignored, a pre-release comes
    // before its release, numeric identifiers compare as numbers and before
    // alphanumeric ones, and a longer list of identifiers wins a tie.
    friend int compare(const SemanticVersion& a, const SemanticVersion& b);
    friend bool operator<(const SemanticVersion& a, const SemanticVersion& b) { return compare(a, b) < 0; }
};

// Strict: no leading "v", no leading zeros in numbers, no empty identifiers.
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

}  // namespace quib::desktop
