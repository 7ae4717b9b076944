#pragma once

namespace quib::platform {

// The application's event loop.
class AppLifecycle {
public:
    virtual ~AppLifecycle() = default;

    // Asks the loop to end so the process exits with status 0.
    virtual void quit() = 0;
};

}  // namespace quib::platform
