#pragma once

#include <string_view>

// The names of the events the core sends to the page, in one place.
namespace quib::event {

inline constexpr std::string_view kHotkey = "quib://hotkey";
inline constexpr std::string_view kContext = "quib://context";
inline constexpr std::string_view kClipCapture = "quib://clip-capture";
inline constexpr std::string_view kUpdate = "quib://update";
inline constexpr std::string_view kBlur = "quib://blur";
inline constexpr std::string_view kView = "quib://view";
inline constexpr std::string_view kLock = "quib://lock";

}  // namespace quib::event
