/*
 * Wraps nlohmann parsing and writing so every failure returns as a CoreError tagged "json: ", with
 * the library's own tag stripped. Each parse runs a callback that throws TooDeep at the nesting
 * limit. With duplicates checked, a RepeatWatch follows open objects and arrays and either throws
 * at the first repeated name or collects each one. The writers wrap dump, and the last helpers
 * describe a value's type for messages and read non-negative integers as u64.
 */
#include "core/common/json.hpp"

#include <functional>
#include <string>
#include <set>
#include <vector>

namespace quib {
namespace {

// nlohmann prefixes its messages with "[json.exception.parse_error.101] ";
// the tag means nothing to a user, the rest is the useful reason.
std::string strip_library_tag(const char* what) {
    std::string_view text(what);
    // Text without a leading "[" or without "] " comes back unchanged.
    if (!text.empty() && text.front() == '[') {
        const auto end = text.find("] ");
        if (end != std::string_view::npos) text.remove_prefix(end + 2);
    }
    return std::string(text);
}

// Thrown from the parser callback to stop parsing at the first repeated name; read_json turns it
// into an error.
struct DuplicateMember {
    std::string name;
};

// The parser itself does not recurse, but copying, comparing and writing a
// value do: a text nested far deeper than any of ours (a hostile relay's
// answer, say) would overflow the stack there. Refused while parsing, before
// the value is built.
struct TooDeep {};

// A container opened while kMaxJsonDepth others are already open is refused; scalars at any depth
// pass.
void refuse_too_deep(int depth, Json::parse_event_t event) {
    // `depth` counts the arrays and objects around the one that opens.
    if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
        depth >= kMaxJsonDepth) {
        throw TooDeep{};
    }
}

CoreError too_deep() { return CoreError::json("nested deeper than " + std::to_string(kMaxJsonDepth) + " levels"); }

// Generic in its last parameter so the same callback serves both Json and OrderedJson parsing;
// returning true keeps every value.
const auto depth_limit = [](int depth, Json::parse_event_t event, auto&) {
    refuse_too_deep(depth, event);
    return true;
};

// Follows the parser through nested objects and arrays and reports each
// member name an object repeats.
class RepeatWatch {
public:
    explicit RepeatWatch(std::function<void(RepeatedMember)> found) : found_(std::move(found)) {}

    // The stack of open containers moves in step with the parser's start and end events. At a key
    // event the innermost entry is the object holding the key, and a failed insert into its name
    // set means the name repeats.
    bool operator()(int depth, Json::parse_event_t event, Json& parsed) {
        refuse_too_deep(depth, event);
        switch (event) {
            case Json::parse_event_t::object_start: open_.push_back({true, {}, {}}); break;
            case Json::parse_event_t::array_start: open_.push_back({false, {}, {}}); break;
            case Json::parse_event_t::object_end:
            case Json::parse_event_t::array_end: open_.pop_back(); break;
            case Json::parse_event_t::key: {
                auto& object = open_.back();
                object.current = parsed.get<std::string>();
                if (!object.names.insert(object.current).second) found_({path_to_innermost(), object.current});
                break;
            }
            default: break;
        }
        return true;
    }

private:
    struct Open {
        bool object;
        std::set<std::string> names;
        std::string current;  // the member being read
    };

    // Collects the names of the members leading to the innermost container, skipping that
    // container and any arrays, which give no name. For {"a":{"b":1,"b":2}} the repeat of b
    // reports path [a].
    std::vector<std::string> path_to_innermost() const {
        std::vector<std::string> path;
        for (std::size_t i = 0; i + 1 < open_.size(); ++i) {
            if (open_[i].object) path.push_back(open_[i].current);
        }
        return path;
    }

    std::function<void(RepeatedMember)> found_;
    std::vector<Open> open_;
};

}  // namespace

std::string_view json_error_reason(const CoreError& error) {
    constexpr std::string_view kTag = "json: ";
    std::string_view message = error.message;
    // Only the "json: " tag is removed; messages without it come back whole.
    if (message.substr(0, kTag.size()) == kTag) message.remove_prefix(kTag.size());
    return message;
}

Result<std::string> write_json_fixed_order(const OrderedJson& value) {
    try {
        // dump throws when a string is not valid UTF-8; that becomes a json error with the library
        // tag stripped.
        return value.dump();
    } catch (const nlohmann::json::exception& e) {
        return CoreError::json(strip_library_tag(e.what()));
    }
}

Result<std::string> write_json_sorted(const Json& value) {
    // nlohmann::json keeps object members in a std::map<std::string>, whose
    // ordering compares characters as unsigned char: ascending byte order.
    try {
        return value.dump();
    } catch (const nlohmann::json::exception& e) {
        return CoreError::json(strip_library_tag(e.what()));
    }
}

Result<Json> read_json(std::string_view text, bool refuse_duplicates) {
    try {
        // Without the duplicate check only the depth limit runs; with it the watch throws
        // DuplicateMember at the first repeat.
        if (!refuse_duplicates) return Json::parse(text.begin(), text.end(), depth_limit);
        RepeatWatch watch([](RepeatedMember repeat) { throw DuplicateMember{std::move(repeat.name)}; });
        return Json::parse(text.begin(), text.end(), std::ref(watch));
    } catch (const nlohmann::json::exception& e) {
        return CoreError::json(strip_library_tag(e.what()));
    } catch (const DuplicateMember& duplicate) {
        return CoreError::json("duplicate field `" + duplicate.name + "`");
    } catch (const TooDeep&) {
        return too_deep();
    }
}

Result<Json> read_json_noting_repeats(std::string_view text, std::vector<RepeatedMember>& repeats) {
    try {
        RepeatWatch watch([&repeats](RepeatedMember repeat) { repeats.push_back(std::move(repeat)); });
        // This watch only records, so every repeat is collected and parsing runs to the end unless
        // the text is too deep or malformed.
        return Json::parse(text.begin(), text.end(), std::ref(watch));
    } catch (const nlohmann::json::exception& e) {
        return CoreError::json(strip_library_tag(e.what()));
    } catch (const TooDeep&) {
        return too_deep();
    }
}

Result<OrderedJson> read_ordered_json(std::string_view text) {
    try {
        return OrderedJson::parse(text.begin(), text.end(), depth_limit);
    } catch (const nlohmann::json::exception& e) {
        return CoreError::json(strip_library_tag(e.what()));
    } catch (const TooDeep&) {
        return too_deep();
    }
}

std::string describe_json_value(const Json& value) {
    // The replace handler keeps invalid UTF-8 from throwing. Strings keep the quotes dump adds, so
    // "abc" gives string "abc" while 5 gives integer `5`.
    const auto compact = [&value] { return value.dump(-1, ' ', false, Json::error_handler_t::replace); };
    switch (value.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return "boolean `" + compact() + "`";
        case Json::value_t::string: return "string " + compact();
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned: return "integer `" + compact() + "`";
        case Json::value_t::number_float: return "floating point `" + compact() + "`";
        case Json::value_t::object: return "map";
        case Json::value_t::array: return "sequence";
        default: return "value";
    }
}

std::optional<std::uint64_t> json_as_u64(const Json& value) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    // A signed integer counts only when non-negative, so -1 and every floating point value, even
    // 3.0, give nothing.
    if (value.is_number_integer()) {
        const auto n = value.get<std::int64_t>();
        if (n >= 0) return static_cast<std::uint64_t>(n);
    }
    return std::nullopt;
}

}  // namespace quib
