#include "core/platform/linux/glib_signal_watch.hpp"

#include <glib-unix.h>

namespace quib::linux_platform {

void watch_signal(int signal_number, std::function<void()> handler) {
    auto* kept = new std::function<void()>(std::move(handler));
    g_unix_signal_add_full(
        G_PRIORITY_DEFAULT, signal_number,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_CONTINUE;
        },
        kept, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace quib::linux_platform
