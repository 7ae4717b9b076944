#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/common/json.hpp"
#include "core/desktop/owned_threads.hpp"
#include "core/platform/event_sink.hpp"
#include "core/platform/foreground.hpp"

namespace quib::desktop {

// What the window in front was at a hotkey press: the payload of "quib://context".
struct ForegroundContext {
    std::string process;             // executable file name, lower-cased; "" when unknown
    std::string title;               // "" when none
    std::optional<std::string> url;  // host from an address field; none when not found in time

    bool operator==(const ForegroundContext&) const = default;
};

// {"process":…,"title":…,"url":…}, url null when absent. (The names sort in
// this order, so the sorted JSON object keeps it.)
Json context_json(const ForegroundContext& context);

// The last component of an executable path (split at "/" and "\"), lower-cased.
std::string process_name_from_path(std::string_view path);

// Whether the process name (with or without ".exe") is a web browser's.
bool is_browser_process(std::string_view process_name);

// One address field's text cleaned to a bare host ("https://www.a.com/x?q" →
// "a.com"); none when it is empty, a phrase, has no dot, or holds other
// characters than letters, digits, "-", "." and ":".
std::optional<std::string> address_host(std::string_view field_text);

// At most this many text fields of a window are examined for an address.
inline constexpr std::size_t kTextFieldsExamined = 16;

// The first host among the window's first 16 text fields, or none.
std::optional<std::string> read_address_host(platform::Foreground& foreground, platform::WindowId window);

// How long a capture waits for the address, counted from the start of the reader.
struct AddressWaits {
    std::chrono::milliseconds browser{1100};
    std::chrono::milliseconds other{450};
};

// Captures the foreground context after a hotkey press and reports it as
// "quib://context". Every capture runs on threads of its own, so the caller
// never waits and a press while a capture runs starts another one; the
// capture joins its threads when it is destroyed (an address reader that
// outlived its wait included).
class ContextCapture {
public:
    ContextCapture(platform::Foreground& foreground, platform::EventSink& events, AddressWaits waits = {})
        : foreground_(foreground), events_(events), waits_(waits) {}

    // Starts the capture of `window` on a new thread and returns at once.
    void capture_foreground_context(platform::WindowId window);

    // The capture itself, on the calling thread: reads title and process,
    // waits for the address reader (on a thread of its own) as long as the
    // process kind allows, and emits the context.
    void capture_now(platform::WindowId window);

private:
    platform::Foreground& foreground_;
    platform::EventSink& events_;
    AddressWaits waits_;
    OwnedThreads threads_;  // last: joined before the services they use go
};

}  // namespace quib::desktop
