#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/app_version.hpp"
#include "core/platform/window.hpp"
#include "core/shell/dispatcher.hpp"

namespace quib::shell {

// One command call from the page: the JSON text {"cmd":…,"args":…}. The
// answer is the JSON text {"ok":true,"value":…} or {"ok":false,"error":…},
// where the error is the CoreError object or the bridge's own text. Must be
// called on the main thread; `reply` is called there.
void handle_page_call(Dispatcher& dispatcher, const std::string& request, std::function<void(std::string)> reply);

// The page's host queries beside the commands: "version" and "visible".
std::string answer_host_query(std::string_view query, platform::PopupWindow* window);

}  // namespace quib::shell
