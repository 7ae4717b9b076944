// A whole command call from the page, through the bridge and the dispatcher
// to the handlers, on the core on fakes: any command name with any argument
// text, or any call text at all. Every call is answered exactly once with
// the bridge's JSON: a value, the bridge's own text, or a CoreError whose
// kind is known and whose message carries its kind's tag.
//
// The first byte picks the form: odd, the rest is the call's whole text;
// even, the rest is the command's name, its argument text and the body of
// the relay's answers, one a line (the relay's status is 200 when the byte
// is below 128, else 500), so that relay commands get an answer to read. A
// whole call's relay requests fail as if the relay could not be reached.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/common/json.hpp"
#include "core/common/utf8.hpp"
#include "core/shell/page_bridge.hpp"
#include "core/shell/testing/core_on_fakes.hpp"
#include "tests/fuzz/fuzz_check.hpp"

namespace {

std::string_view next_line(std::string_view& rest) {
    const auto end = rest.find('\n');
    const auto line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return line;
}

bool tagged(const std::string& kind, const std::string& message) {
    if (kind == "other") return true;
    const auto tag = kind + ": ";
    return (kind == "keyring" || kind == "relay" || kind == "crypto") && message.starts_with(tag);
}

void check_answer(const std::string& answer) {
    const auto parsed = quib::read_json(answer);
    FUZZ_REQUIRE(parsed.ok());
    const auto& value = parsed.value();
    FUZZ_REQUIRE(value.is_object() && value.contains("ok") && value["ok"].is_boolean());
    if (value["ok"].get<bool>()) {
        FUZZ_REQUIRE(value.contains("value"));
        return;
    }
    FUZZ_REQUIRE(value.contains("error"));
    const auto& error = value["error"];
    if (error.is_string()) return;
    FUZZ_REQUIRE(error.is_object() && error.size() == 2 && error.contains("kind") && error.contains("message"));
    FUZZ_REQUIRE(error["kind"].is_string() && error["message"].is_string());
    FUZZ_REQUIRE(tagged(error["kind"].get<std::string>(), error["message"].get<std::string>()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    quib::shell::CoreOnFakes core;
    std::string call;
    if (data[0] & 1) {
        call = rest;
        for (int i = 0; i < 4; ++i) core.http.fail_with("relay unreachable");
    } else {
        const auto name = next_line(rest);
        const auto args = next_line(rest);
        // Enough answers for every relay request a command makes.
        for (int i = 0; i < 4; ++i) core.http.answer_with(data[0] < 128 ? 200 : 500, std::string(rest));
        call = R"({"cmd":)" + quib::Json(quib::utf8_lossy(name)).dump() + R"(,"args":)" + std::string(args) + "}";
    }

    int answers = 0;
    std::string answer;
    quib::shell::handle_page_call(core.core.dispatcher(), call, [&](std::string text) {
        ++answers;
        answer = std::move(text);
    });
    core.tasks.run_all();
    FUZZ_REQUIRE(answers == 1);
    check_answer(answer);
    return 0;
}
