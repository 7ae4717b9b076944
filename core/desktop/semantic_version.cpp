/*
 * Parses Semantic Versioning text into SemanticVersion and orders two versions by precedence.
 * Parsing works from the right: build data after '+' is checked and then dropped, pre-release
 * identifiers after '-' are kept as strings, and what is left must be exactly three numbers.
 * Comparison looks at the numbers first, then walks the pre-release lists with
 * compare_identifiers.
 */
#include "core/desktop/semantic_version.hpp"

#include <algorithm>
#include <charconv>

namespace quib::desktop {
namespace {

// False on empty text, so an empty part never counts as numeric.
bool all_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::uint64_t> number(std::string_view text) {
    // "0" passes but "01" is refused.
    if (!all_digits(text) || (text.size() > 1 && text[0] == '0')) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars fails on values past uint64, e.g. 18446744073709551616, so an overflow is refused
    // instead of wrapping.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Only ASCII letters, digits and '-', and never empty, so "a_b" fails.
bool identifier_chars(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
}

// Always gives at least one part. Empty text gives one empty part, and "a..b" gives an empty
// middle part, which identifier_chars then refuses.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

// Returns -1, 0 or 1 for the order of two pre-release identifiers.
int compare_identifiers(const std::string& a, const std::string& b) {
    const bool a_numeric = all_digits(a);
    const bool b_numeric = all_digits(b);
    if (a_numeric && b_numeric) {
        // No leading zeros, so the longer number is the larger.
        if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
        // With equal lengths, the text order of digit strings is their numeric order, e.g. "11"
        // against "12".
        return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
    }
    // A numeric identifier ranks below an alphanumeric one, so alpha.1 < alpha.beta.
    if (a_numeric != b_numeric) return a_numeric ? -1 : 1;
    const int order = a.compare(b);
    // Otherwise plain character order, so "alpha" < "beta".
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

}  // namespace

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
    // '+' is handled first because build identifiers may themselves contain '-'.
    if (const auto plus = text.find('+'); plus != std::string_view::npos) {
        for (auto part : split(text.substr(plus + 1), '.')) {
            if (!identifier_chars(part)) return std::nullopt;
        }
        text = text.substr(0, plus);
    }
    SemanticVersion version;
    // The first '-' starts the pre-release, so "1.0.0-x-y.7" gives the identifiers "x-y" and "7".
    if (const auto dash = text.find('-'); dash != std::string_view::npos) {
        for (auto part : split(text.substr(dash + 1), '.')) {
            // A numeric identifier must also pass number: "01" is refused, while "0a" is
            // alphanumeric and allowed.
            if (!identifier_chars(part) || (all_digits(part) && !number(part))) return std::nullopt;
            version.pre_release.emplace_back(part);
        }
        text = text.substr(0, dash);
    }
    const auto core = split(text, '.');
    if (core.size() != 3) return std::nullopt;
    const auto major = number(core[0]);
    const auto minor = number(core[1]);
    const auto patch = number(core[2]);
    if (!major || !minor || !patch) return std::nullopt;
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

int compare(const SemanticVersion& a, const SemanticVersion& b) {
    // Major, then minor, then patch; the first difference decides.
    for (auto [x, y] : {std::pair{a.major, b.major}, std::pair{a.minor, b.minor}, std::pair{a.patch, b.patch}}) {
        if (x != y) return x < y ? -1 : 1;
    }
    // When only one side has a pre-release, that side is lower, so 1.0.0-rc.1 < 1.0.0.
    if (a.pre_release.empty() != b.pre_release.empty()) return a.pre_release.empty() ? 1 : -1;
    const auto shared = std::min(a.pre_release.size(), b.pre_release.size());
    for (std::size_t i = 0; i < shared; ++i) {
        if (const int order = compare_identifiers(a.pre_release[i], b.pre_release[i]); order != 0) return order;
    }
    // When all shared identifiers are equal, the longer list is higher, so alpha < alpha.1.
    if (a.pre_release.size() == b.pre_release.size()) return 0;
    return a.pre_release.size() < b.pre_release.size() ? -1 : 1;
}

}  // namespace quib::desktop
