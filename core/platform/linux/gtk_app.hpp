#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/common/result.hpp"
#include "core/platform/app_lifecycle.hpp"

typedef struct _GtkApplication GtkApplication;

namespace quib::linux_platform {

// A single running instance, through GApplication on the session bus with
// the id "com.quibsecurity.desktop". In the first instance `on_start` runs
// once GTK is ready (an error text ends the program); a later launch only
// hands over to the running instance, which calls `on_second_launch`, and
// then exits 0.
class GtkApp final : public platform::AppLifecycle {
public:
    GtkApp(std::function<Status()> on_start, std::function<void()> on_second_launch);
    ~GtkApp() override;
    GtkApp(const GtkApp&) = delete;
    GtkApp& operator=(const GtkApp&) = delete;

    // Runs until quit; answers the exit status.
    int run(int argc, char** argv);
    void quit() override;
    // Gives up the single-instance name on the session bus, so that a
    // program started next (a restart into a new version) becomes the
    // running instance instead of handing over to this one.
    void release_instance_name();

    struct State;

private:
    std::unique_ptr<State> state_;
};

// Registers the page and the tray icon compiled into the program.
void register_app_resources();

}  // namespace quib::linux_platform
