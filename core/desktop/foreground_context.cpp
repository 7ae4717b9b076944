#include "core/desktop/foreground_context.hpp"

#include <algorithm>
#include <array>
#include <future>
#include <memory>

#include "core/common/event_names.hpp"

namespace quib::desktop {
namespace {

// 253 characters is the longest textual DNS name: "a"×249 + ".com" passes, one more "a" fails.
constexpr std::size_t kHostLengthLimit = 253;

// Executable names of the browsers, without ".exe". Besides the Windows names,
// the names the same browsers' executables have on Linux.
constexpr std::array<std::string_view, 18> kBrowserNames{
    "arc",     "brave",    "opera",    "chrome",      "msedge",      "firefox",       "vivaldi",
    "thorium", "iridium",  "opera_gx", "chromium",    "waterfox",    "librewolf",
    // Linux
    "firefox-esr", "firefox-bin", "vivaldi-bin", "waterfox-bin", "librewolf-bin"};
// These parts match anywhere in the name, so "brave-browser" counts through "browser", while
// kBrowserNames needs an exact match ("firefoxy" fails).
constexpr std::array<std::string_view, 4> kBrowserNameParts{"shift", "wavebox", "station", "browser"};

// The same six characters std::isspace accepts in the C locale, without its locale lookup or its
// trouble with negative char values.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool host_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == ':';
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

Json context_json(const ForegroundContext& context) {
    return Json{{"process", context.process},
                {"title", context.title},
                {"url", context.url ? Json(*context.url) : Json(nullptr)}};
}

// With no separator the whole path is the name, and "" gives "". Lower-casing covers ASCII letters
// only, so other bytes pass unchanged.
std::string process_name_from_path(std::string_view path) {
    const auto cut = path.find_last_of("/\\");
    std::string name(cut == std::string_view::npos ? path : path.substr(cut + 1));
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); });
    return name;
}

bool is_browser_process(std::string_view name) {
    // Only a lower-case ".exe" is removed; names from process_name_from_path are already
    // lower-cased.
    if (name.ends_with(".exe")) name.remove_suffix(4);
    if (std::find(kBrowserNames.begin(), kBrowserNames.end(), name) != kBrowserNames.end()) return true;
    return std::any_of(kBrowserNameParts.begin(), kBrowserNameParts.end(),
                       [name](std::string_view part) { return name.find(part) != std::string_view::npos; });
}

std::optional<std::string> address_host(std::string_view field_text) {
    std::string_view text = trim(field_text);
    // A search phrase is not an address.
    if (text.empty() || std::any_of(text.begin(), text.end(), is_space)) return std::nullopt;
    if (text.find('.') == std::string_view::npos) return std::nullopt;
    if (text.starts_with("https://")) {
        text.remove_prefix(8);
    } else if (text.starts_with("http://")) {
        text.remove_prefix(7);
    }
    // The host ends at the first "/", "?" or "#"; with none of them, npos keeps the whole text.
    text = text.substr(0, text.find_first_of("/?#"));
    while (text.starts_with("www.")) text.remove_prefix(4);
    if (text.find('.') == std::string_view::npos || text.size() > kHostLengthLimit ||
        !std::all_of(text.begin(), text.end(), host_char)) {
        return std::nullopt;
    }
    return std::string(text);
}

std::optional<std::string> read_address_host(platform::Foreground& foreground, platform::WindowId window) {
    std::optional<std::string> host;
    // The callback returns whether to go on; it stops at the first field that yields a host, and
    // fields with no text are skipped.
    foreground.visit_text_fields(window, kTextFieldsExamined, [&host](const std::optional<std::string>& text) {
        if (text) host = address_host(*text);
        return !host.has_value();
    });
    return host;
}

void ContextCapture::capture_foreground_context(platform::WindowId window) {
    // Without a thread to run on, this press gets no context.
    (void)threads_.start([this, window] { capture_now(window); });
}

void ContextCapture::capture_now(platform::WindowId window) {
    ForegroundContext context;
    // Window 0 means no window in front: the empty context is sent without asking the foreground
    // service anything.
    if (window == 0) {
        events_.emit(event::kContext, context_json(context));
        return;
    }
    context.title = foreground_.window_title(window);
    if (auto path = foreground_.process_image_path(window)) context.process = process_name_from_path(*path);
    // Browsers get the longer wait, since their address field is the one most worth reading.
    const auto wait = is_browser_process(context.process) ? waits_.browser : waits_.other;

    // The reader keeps the sending end; a result that comes after the wait
    // lands in a promise nobody reads any more.
    auto sender = std::make_shared<std::promise<std::optional<std::string>>>();
    auto receiver = sender->get_future();
    // The lambda holds its own copy of the shared_ptr, so the promise outlives this call if the
    // reader is still running when the wait ends.
    const bool started = threads_.start([&foreground = foreground_, window, sender] {
        sender->set_value(read_address_host(foreground, window));
    });
    // If the reader thread could not start, or did not answer in time, the url stays none and the
    // context is still emitted.
    if (started && receiver.wait_for(wait) == std::future_status::ready) context.url = receiver.get();
    events_.emit(event::kContext, context_json(context));
}

}  // namespace quib::desktop
