#include "core/platform/linux/x11_hotkey.hpp"

// The XKB protocol header names a member "explicit", which C++ reserves.
#define explicit xkb_explicit
#include <xcb/xkb.h>
#undef explicit

#define XK_MISCELLANY
#include <X11/keysymdef.h>

#include <cstdlib>

#include "core/platform/linux/x11_accelerator.hpp"

namespace quib::linux_platform {

X11Hotkey::X11Hotkey(platform::HotkeyHandler handler) : handler_(std::move(handler)) {
    x_ = X11Connection::open();
    if (!x_) return;
    auto* c = x_->get();
    message_window_ = x_->create_message_window();
    stop_message_ = x_->atom("QUIB_HOTKEY_STOP");
    // Without this a held key arrives as a stream of release-press pairs.
    XcbReply<xcb_xkb_use_extension_reply_t> xkb(xcb_xkb_use_extension_reply(c, xcb_xkb_use_extension(c, 1, 0), nullptr));
    if (xkb && xkb->supported) {
        const std::uint32_t detectable = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
        std::free(xcb_xkb_per_client_flags_reply(
            c, xcb_xkb_per_client_flags(c, XCB_XKB_ID_USE_CORE_KBD, detectable, detectable, 0, 0, 0), nullptr));
    }
    num_lock_ = modifier_mask_for(XK_Num_Lock);
    listener_ = std::thread([this] { listen(); });
}

X11Hotkey::~X11Hotkey() {
    if (listener_.joinable()) {
        x_->send_message(message_window_, stop_message_);
        listener_.join();
    }
}

std::optional<xcb_keycode_t> X11Hotkey::keycode_for(std::uint32_t keysym) {
    auto* c = x_->get();
    const xcb_setup_t* setup = xcb_get_setup(c);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    XcbReply<xcb_get_keyboard_mapping_reply_t> mapping(xcb_get_keyboard_mapping_reply(
        c, xcb_get_keyboard_mapping(c, setup->min_keycode, static_cast<std::uint8_t>(count)), nullptr));
    if (!mapping) return std::nullopt;
    const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(mapping.get());
    const int per_key = mapping->keysyms_per_keycode;
    for (int key = 0; key < count; ++key) {
        for (int column = 0; column < per_key; ++column) {
            if (symbols[key * per_key + column] == keysym) return static_cast<xcb_keycode_t>(setup->min_keycode + key);
        }
    }
    return std::nullopt;
}

std::uint16_t X11Hotkey::modifier_mask_for(std::uint32_t keysym) {
    auto keycode = keycode_for(keysym);
    if (!keycode) return 0;
    auto* c = x_->get();
    XcbReply<xcb_get_modifier_mapping_reply_t> mapping(
        xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr));
    if (!mapping) return 0;
    const xcb_keycode_t* keys = xcb_get_modifier_mapping_keycodes(mapping.get());
    const int per_modifier = mapping->keycodes_per_modifier;
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int i = 0; i < per_modifier; ++i) {
            if (keys[modifier * per_modifier + i] == *keycode) return static_cast<std::uint16_t>(1u << modifier);
        }
    }
    return 0;
}

void X11Hotkey::ungrab(const std::vector<Grab>& grabs) {
    auto* c = x_->get();
    for (const auto& grab : grabs) xcb_ungrab_key(c, grab.keycode, x_->root(), grab.modifiers);
    xcb_flush(c);
}

bool X11Hotkey::register_hotkey(std::string_view text) {
    const auto accelerator = parse_accelerator(text);
    if (!accelerator || !x_) return false;

    std::uint16_t modifiers = 0;
    if (accelerator->modifiers & Accelerator::kCtrl) modifiers |= XCB_MOD_MASK_CONTROL;
    if (accelerator->modifiers & Accelerator::kShift) modifiers |= XCB_MOD_MASK_SHIFT;
    if (accelerator->modifiers & Accelerator::kAlt) modifiers |= XCB_MOD_MASK_1;
    if (accelerator->modifiers & Accelerator::kSuper) modifiers |= XCB_MOD_MASK_4;

    // From here on every refusal leaves no hotkey of ours held.
    std::lock_guard lock(mutex_);
    ungrab(held_);
    held_.clear();
    current_.reset();
    const auto keycode = keycode_for(accelerator->keysym);
    if (!keycode) return false;  // no key of this keyboard makes it

    auto* c = x_->get();
    std::vector<std::uint16_t> variants{0, XCB_MOD_MASK_LOCK};
    if (num_lock_ != 0) variants.insert(variants.end(), {num_lock_, static_cast<std::uint16_t>(num_lock_ | XCB_MOD_MASK_LOCK)});
    std::vector<xcb_void_cookie_t> cookies;
    for (auto variant : variants) {
        cookies.push_back(xcb_grab_key_checked(c, 1, x_->root(), modifiers | variant, *keycode, XCB_GRAB_MODE_ASYNC,
                                               XCB_GRAB_MODE_ASYNC));
    }
    bool refused = false;
    std::vector<Grab> made;
    for (std::size_t i = 0; i < cookies.size(); ++i) {
        if (xcb_generic_error_t* error = xcb_request_check(c, cookies[i])) {
            std::free(error);
            refused = true;
        } else {
            made.push_back({*keycode, static_cast<std::uint16_t>(modifiers | variants[i])});
        }
    }
    if (refused) {
        ungrab(made);  // no half grab is left behind
        return false;
    }
    held_ = std::move(made);
    current_ = Grab{*keycode, modifiers};
    return true;
}

void X11Hotkey::listen() {
    const std::uint16_t locks = XCB_MOD_MASK_LOCK | num_lock_;
    for (;;) {
        auto event = x_->wait_event();
        if (!event) return;
        const std::uint8_t type = event->response_type & 0x7f;
        if (type == XCB_CLIENT_MESSAGE &&
            reinterpret_cast<const xcb_client_message_event_t*>(event.get())->type == stop_message_) {
            return;
        }
        if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) continue;
        const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event.get());
        if (type == XCB_KEY_PRESS) {
            bool ours = false;
            {
                std::lock_guard lock(mutex_);
                ours = current_ && key->detail == current_->keycode && (key->state & ~locks & 0xff) == current_->modifiers;
            }
            if (!ours || key->detail == pressed_key_) continue;  // not the hotkey, or a key repeat
            pressed_key_ = key->detail;
            handler_(platform::KeyState::Pressed);
        } else if (key->detail == pressed_key_) {
            // Matched by the key that went down, even if the hotkey changed meanwhile.
            pressed_key_ = 0;
            handler_(platform::KeyState::Released);
        }
    }
}

}  // namespace quib::linux_platform
