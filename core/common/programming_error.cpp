/*
 * Prints the message to stderr, flushes it so the abort cannot lose it, then aborts.
 */
#include "core/common/programming_error.hpp"

#include <cstdio>
#include <cstdlib>

namespace quib {

void programming_error(std::string_view what) {
    std::fprintf(stderr, "programming error: %.*s\n", static_cast<int>(what.size()), what.data());
    std::fflush(stderr);
    std::abort();
}

}  // namespace quib
