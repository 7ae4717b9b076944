#include "core/desktop/hotkey_press.hpp"

#include "core/common/event_names.hpp"

namespace quib::desktop {

void HotkeyPress::on_hotkey_pressed(platform::KeyState state) {
    if (state != platform::KeyState::Pressed) return;
    // Before anything else can move the focus (the page shows the popup on the event).
    const platform::WindowId window = foreground_.active_window();
    events_.emit(event::kHotkey, Json(nullptr));
    capture_.capture_foreground_context(window);
}

}  // namespace quib::desktop
