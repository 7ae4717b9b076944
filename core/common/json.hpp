#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/result.hpp"

namespace quib {

using Json = nlohmann::json;                // objects keep their members sorted by name
using OrderedJson = nlohmann::ordered_json; // objects keep their members in insertion order

// Every reader and writer below fails with CoreError::json: "json: " and the
// reader's or writer's own words (without the library's "[json.exception…]"
// tag), which json_error_reason gives back alone.
std::string_view json_error_reason(const CoreError& error);

// Compact text (no whitespace, UTF-8 as is) of a value whose objects keep the
// member order they were built in: for records with a fixed layout.
Result<std::string> write_json_fixed_order(const OrderedJson& value);

// Compact text with the members of every object in ascending byte order of
// their names: the canonical form that signed request bodies use.
Result<std::string> write_json_sorted(const Json& value);

// Arrays and objects nested deeper than this are refused by every reader.
inline constexpr int kMaxJsonDepth = 128;

// Reads one complete JSON value with only whitespace around it. With
// refuse_duplicates, an object that names a member twice is an error.
Result<Json> read_json(std::string_view text, bool refuse_duplicates = false);

// A member that an object names more than once: the member names leading
// from the outermost object to that object (arrays on the way add none), and
// the repeated name.
struct RepeatedMember {
    std::vector<std::string> path;
    std::string name;
};

// Reads one complete JSON value like read_json, noting every member given
// twice instead of refusing it (the value keeps the last one); for readers
// that refuse repeats only where they matter.
Result<Json> read_json_noting_repeats(std::string_view text, std::vector<RepeatedMember>& repeats);

// Reads one complete JSON value keeping every object's member order.
Result<OrderedJson> read_ordered_json(std::string_view text);

// Describes a JSON value for error texts, in the style of common JSON
// readers: string "30", integer `-1`, floating point `1.5`, boolean `true`,
// null, map, sequence.
std::string describe_json_value(const Json& value);

// A non-negative integer that fits 64 bits (not a float, however whole).
std::optional<std::uint64_t> json_as_u64(const Json& value);

}  // namespace quib
