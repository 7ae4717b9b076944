#pragma once

#include <string_view>

namespace quib {

// A mistake in the program's own wiring (a command bound twice, an argument
// name misspelt): not something a user or a peer can cause, so it stops the
// program at once, naming what went wrong, in tests and in the field alike.
[[noreturn]] void programming_error(std::string_view what);

}  // namespace quib
