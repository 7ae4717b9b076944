#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/common/result.hpp"

namespace quib::windows_platform {

// The clipboard opened by this thread, closed when the session goes. Only
// one program at a time may hold it open, and clipboard tools open it the
// moment anything changes, so the open is tried again for a short while.
class ClipboardSession {
public:
    // `owner` becomes the owner of whatever is written in this session.
    explicit ClipboardSession(HWND owner);
    ~ClipboardSession();
    ClipboardSession(const ClipboardSession&) = delete;
    ClipboardSession& operator=(const ClipboardSession&) = delete;

    bool opened() const { return opened_; }

    // The bytes held under `format`; no value when there are none.
    std::optional<std::vector<std::uint8_t>> bytes(UINT format) const;
    // The Unicode text up to its first NUL, as UTF-8; no value when there is none.
    std::optional<std::string> unicode_text() const;

    // One format of what is written, in one transaction.
    struct Item {
        UINT format = 0;
        std::span<const std::uint8_t> data;
    };
    // Empties the clipboard and puts the items on it.
    Status replace_with(std::span<const Item> items);

private:
    bool opened_ = false;
};

// Replaces what the clipboard holds with the items, in one transaction
// whose content `owner` owns. When another program takes the clipboard
// between the open and the write (Wine's bridge to the X selection does),
// the whole transaction is tried again a few times.
Status replace_clipboard(HWND owner, std::span<const ClipboardSession::Item> items);

// The id of a named format, registered on first use.
UINT named_format(const wchar_t* name);

}  // namespace quib::windows_platform
