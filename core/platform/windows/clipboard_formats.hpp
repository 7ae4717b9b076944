#pragma once

namespace quib::windows_platform {

// Registered clipboard formats by name. The three marks go with every
// secret, each holding a DWORD of 0: monitors that honour the first leave
// the item alone, Windows keeps it out of the clipboard history and does not
// send it to the user's other devices.
inline constexpr const wchar_t* kExcludeFromMonitoringFormat = L"ExcludeClipboardContentFromMonitorProcessing";
inline constexpr const wchar_t* kHistoryFormat = L"CanIncludeInClipboardHistory";
inline constexpr const wchar_t* kCloudFormat = L"CanUploadToCloudClipboard";
// A PNG file, as image programs and browsers offer it beside the bitmap.
inline constexpr const wchar_t* kPngFormat = L"PNG";

}  // namespace quib::windows_platform
