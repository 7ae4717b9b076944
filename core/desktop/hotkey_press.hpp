#pragma once

#include "core/desktop/foreground_context.hpp"
#include "core/platform/event_sink.hpp"
#include "core/platform/foreground.hpp"
#include "core/platform/hotkey.hpp"

namespace quib::desktop {

// What a press of the global hotkey does: on key-down only, take the window
// in front first, then emit "quib://hotkey", then start the context capture
// of that window on its own thread. Returns at once. Owns the capture, whose
// threads it joins when it goes: declare it before the hotkey service that
// reports to it, so that the service stops first.
class HotkeyPress {
public:
    HotkeyPress(platform::Foreground& foreground, platform::EventSink& events, AddressWaits waits = {})
        : foreground_(foreground), events_(events), capture_(foreground, events, waits) {}

    void on_hotkey_pressed(platform::KeyState state);

private:
    platform::Foreground& foreground_;
    platform::EventSink& events_;
    ContextCapture capture_;
};

}  // namespace quib::desktop
