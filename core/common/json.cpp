#include "core/common/json.hpp"

#include <set>
#include <vector>

namespace quib {
namespace {

// nlohmann prefixes its messages with "[json.exception.parse_error.101] ";
// the tag means nothing to a user, the rest is the useful reason.
std::string strip_library_tag(const char* what) {
    std::string_view text(what);
    if (!text.empty() && text.front() == '[') {
        const auto end = text.find("] ");
        if (end != std::string_view::npos) text.remove_prefix(end + 2);
    }
    return std::string(text);
}

struct DuplicateMember {
    std::string name;
};

}  // namespace

std::variant<std::string, JsonError> write_json_fixed_order(const OrderedJson& value) {
    try {
        return value.dump();
    } catch (const nlohmann::json::exception& e) {
        return JsonError{strip_library_tag(e.what())};
    }
}

std::variant<std::string, JsonError> write_json_sorted(const Json& value) {
    // nlohmann::json keeps object members in a std::map<std::string>, whose
    // ordering compares characters as unsigned char: ascending byte order.
    try {
        return value.dump();
    } catch (const nlohmann::json::exception& e) {
        return JsonError{strip_library_tag(e.what())};
    }
}

std::variant<Json, JsonError> read_json(std::string_view text, bool refuse_duplicates) {
    try {
        if (!refuse_duplicates) return Json::parse(text.begin(), text.end());
        // One set of member names per open object, innermost last.
        std::vector<std::set<std::string>> open_objects;
        auto watch = [&open_objects](int, Json::parse_event_t event, Json& parsed) {
            switch (event) {
                case Json::parse_event_t::object_start: open_objects.emplace_back(); break;
                case Json::parse_event_t::object_end: open_objects.pop_back(); break;
                case Json::parse_event_t::key: {
                    auto name = parsed.get<std::string>();
                    if (!open_objects.back().insert(name).second) throw DuplicateMember{std::move(name)};
                    break;
                }
                default: break;
            }
            return true;
        };
        return Json::parse(text.begin(), text.end(), watch);
    } catch (const nlohmann::json::exception& e) {
        return JsonError{strip_library_tag(e.what())};
    } catch (const DuplicateMember& duplicate) {
        return JsonError{"duplicate field `" + duplicate.name + "`"};
    }
}

std::variant<OrderedJson, JsonError> read_ordered_json(std::string_view text) {
    try {
        return OrderedJson::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception& e) {
        return JsonError{strip_library_tag(e.what())};
    }
}

std::string describe_json_value(const Json& value) {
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
    if (value.is_number_integer()) {
        const auto n = value.get<std::int64_t>();
        if (n >= 0) return static_cast<std::uint64_t>(n);
    }
    return std::nullopt;
}

}  // namespace quib
