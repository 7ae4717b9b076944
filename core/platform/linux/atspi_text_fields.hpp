#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace quib::linux_platform {

// Reads the editable text fields of a window's own interface through the
// accessibility bus (AT-SPI). The window is the top-level accessible of the
// application registered by process `pid` whose name is `title` (else its
// active one, else its only one). Fields are editable accessibles of the
// roles entry, password text, text or combo box, in the tree's order, found
// by the application's Collection interface, or by walking the tree where it
// has none; a field inside a web page (below a "document web" accessible) is
// never one of them, so a page cannot pass its text off as the browser's
// address. `visit` gets each field's text (none when it has no text
// interface) and answers whether to go on. The application and the window
// are first asked for their attributes, which is what makes Chromium build
// its tree.
//
// The calls go over a private D-Bus connection to the accessibility bus, so
// a reader thread never dispatches anything of the process's own
// accessibility bridge (GTK's), and any number of readers may run at once.
void visit_atspi_text_fields(std::uint32_t pid, const std::string& title, std::size_t limit,
                             const std::function<bool(const std::optional<std::string>&)>& visit);

}  // namespace quib::linux_platform
