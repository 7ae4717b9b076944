/*
 * Holds the fixed list of commands the page may call. Each entry gives its argument names and JSON
 * types, in the order read_command_args checks them, and whether it runs on the main thread or
 * asynchronously. command_table exposes the whole list, and find_command looks one up by name with
 * a linear scan.
 */
#include "core/shell/command_table.hpp"

#include <array>

namespace quib::shell {
namespace {

// The element type is spelled out because class template argument deduction cannot deduce it from
// an empty initializer.
constexpr std::array<ArgSpec, 0> kNoArgs{};
// Argument lists have static storage, so the spans in kCommands stay valid for the whole program.
// One list may be shared, as kJsonText is by roster_save and clip_group_save.
constexpr std::array kPayload{ArgSpec{"payloadB64", ArgType::Text}};
constexpr std::array kJsonText{ArgSpec{"json", ArgType::Text}};
constexpr std::array kSend{ArgSpec{"mailboxId", ArgType::Text}, ArgSpec{"frame", ArgType::Text}};
// Order decides which error is reported: a relay_recv call with neither key is refused for missing
// mailboxId, not for after.
constexpr std::array kRecv{ArgSpec{"mailboxId", ArgType::Text}, ArgSpec{"after", ArgType::UnsignedInteger}};
constexpr std::array kMailbox{ArgSpec{"mailboxId", ArgType::Text}};
constexpr std::array kPresence{ArgSpec{"groupId", ArgType::Text}, ArgSpec{"on", ArgType::Boolean}};
constexpr std::array kItem{ArgSpec{"item", ArgType::AnyValue}};
constexpr std::array kGroup{ArgSpec{"groupId", ArgType::Text}};
constexpr std::array kPng{ArgSpec{"pngB64", ArgType::Text}};
constexpr std::array kNext{ArgSpec{"next", ArgType::SettingsRecord}};
constexpr std::array kAccel{ArgSpec{"accel", ArgType::Text}};
constexpr std::array kValue{ArgSpec{"value", ArgType::Text}};
constexpr std::array kText{ArgSpec{"text", ArgType::Text}};
constexpr std::array kAsk{ArgSpec{"ask", ArgType::Boolean}};

// Only the relay_* commands and clip_presence, clip_put and clip_list are Async; every other
// command runs on the main thread.
constexpr std::array kCommands{
    CommandSpec{"device_public_key", kNoArgs, RunOn::Main},
    CommandSpec{"device_sign", kPayload, RunOn::Main},
    CommandSpec{"device_clear", kNoArgs, RunOn::Main},
    CommandSpec{"roster_load", kNoArgs, RunOn::Main},
    CommandSpec{"roster_save", kJsonText, RunOn::Main},
    CommandSpec{"roster_clear", kNoArgs, RunOn::Main},
    CommandSpec{"reset_all", kNoArgs, RunOn::Main},
    CommandSpec{"keyring_unlock", kAsk, RunOn::Main},
    CommandSpec{"relay_send", kSend, RunOn::Async},
    CommandSpec{"relay_recv", kRecv, RunOn::Async},
    CommandSpec{"relay_close", kMailbox, RunOn::Async},
    CommandSpec{"clip_presence", kPresence, RunOn::Async},
    CommandSpec{"clip_put", kItem, RunOn::Async},
    CommandSpec{"clip_list", kGroup, RunOn::Async},
    CommandSpec{"clip_group_load", kNoArgs, RunOn::Main},
    CommandSpec{"clip_group_save", kJsonText, RunOn::Main},
    CommandSpec{"clip_group_clear", kNoArgs, RunOn::Main},
    CommandSpec{"clip_watch_start", kNoArgs, RunOn::Main},
    CommandSpec{"clip_watch_stop", kNoArgs, RunOn::Main},
    CommandSpec{"clip_place_image", kPng, RunOn::Main},
    CommandSpec{"settings_load", kNoArgs, RunOn::Main},
    CommandSpec{"settings_save", kNext, RunOn::Main},
    CommandSpec{"set_hotkey", kAccel, RunOn::Main},
    CommandSpec{"show_popup", kNoArgs, RunOn::Main},
    CommandSpec{"hide_popup", kNoArgs, RunOn::Main},
    CommandSpec{"copy_secret", kValue, RunOn::Main},
    CommandSpec{"set_tray_status", kText, RunOn::Main},
    CommandSpec{"update_status", kNoArgs, RunOn::Main},
    CommandSpec{"update_check", kNoArgs, RunOn::Main},
    CommandSpec{"update_install", kNoArgs, RunOn::Main},
};

}  // namespace

std::span<const CommandSpec> command_table() { return kCommands; }

// Returns the first entry whose name matches. The pointer is into static storage, so it stays
// valid for the program's lifetime.
const CommandSpec* find_command(std::string_view name) {
    for (const auto& command : kCommands) {
        if (command.name == name) return &command;
    }
    return nullptr;
}

}  // namespace quib::shell
