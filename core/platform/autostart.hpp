#pragma once

namespace quib::platform {

// The entry that starts the program when the user signs in.
class Autostart {
public:
    virtual ~Autostart() = default;

    // Both answer whether the change was made.
    virtual bool enable() = 0;
    virtual bool disable() = 0;
};

}  // namespace quib::platform
