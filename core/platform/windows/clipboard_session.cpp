/*
 * Opens the Windows clipboard with retries, reads one format's raw bytes or its Unicode text, and
 * writes a set of formats in one transaction. A ClipboardSession's constructor does the opening
 * and its destructor the closing, so every read or write must happen while a session object lives.
 * replace_clipboard wraps a session in a retry loop for writes.
 */
#include "core/platform/windows/clipboard_session.hpp"

#include <cstring>
#include <cwchar>

#include "core/platform/windows/utf16.hpp"
#include "core/platform/windows/windows_error.hpp"

namespace quib::windows_platform {
namespace {

// With 25 tries and 20 ms between them, a session waits at most 24 × 20 = 480 ms before giving up,
// since no pause follows the last try.
constexpr int kOpenAttempts = 25;
constexpr DWORD kBetweenOpenAttemptsMs = 20;

// Locked global memory, unlocked when it goes.
class LockedGlobal {
public:
    // data_ stays null when there is no handle or the lock fails, and size() then answers 0, so
    // callers need to test only data().
    explicit LockedGlobal(HGLOBAL memory) : memory_(memory), data_(memory ? GlobalLock(memory) : nullptr) {}
    ~LockedGlobal() {
        if (data_ != nullptr) GlobalUnlock(memory_);
    }
    LockedGlobal(const LockedGlobal&) = delete;
    LockedGlobal& operator=(const LockedGlobal&) = delete;

    const std::uint8_t* data() const { return static_cast<const std::uint8_t*>(data_); }
    std::size_t size() const { return data_ ? GlobalSize(memory_) : 0; }

private:
    HGLOBAL memory_;
    void* data_;
};

std::string with_error(const char* what) { return std::string(what) + ": " + error_text(GetLastError()); }

}  // namespace

UINT named_format(const wchar_t* name) { return RegisterClipboardFormatW(name); }

Status replace_clipboard(HWND owner, std::span<const ClipboardSession::Item> items) {
    constexpr int kTransactions = 5;
    for (int attempt = 1;; ++attempt) {
        ClipboardSession clipboard(owner);
        Status written = clipboard.replace_with(items);
        // A new transaction is tried only when the session opened but the write failed. A
        // clipboard that could not be opened even after the session's own retries, or a fifth
        // failed transaction, ends the loop with that error.
        if (written || !clipboard.opened() || attempt == kTransactions) return written;
    }
}

ClipboardSession::ClipboardSession(HWND owner) {
    for (int attempt = 1; attempt <= kOpenAttempts; ++attempt) {
        if (OpenClipboard(owner)) {
            opened_ = true;
            return;
        }
        if (attempt < kOpenAttempts) Sleep(kBetweenOpenAttemptsMs);
    }
}

ClipboardSession::~ClipboardSession() {
    if (opened_) CloseClipboard();
}

std::optional<std::vector<std::uint8_t>> ClipboardSession::bytes(UINT format) const {
    if (!opened_ || format == 0) return std::nullopt;
    LockedGlobal memory(GetClipboardData(format));
    if (memory.data() == nullptr) return std::nullopt;
    return std::vector<std::uint8_t>(memory.data(), memory.data() + memory.size());
}

std::optional<std::string> ClipboardSession::unicode_text() const {
    if (!opened_) return std::nullopt;
    LockedGlobal memory(GetClipboardData(CF_UNICODETEXT));
    if (memory.data() == nullptr) return std::nullopt;
    const auto* text = reinterpret_cast<const wchar_t*>(memory.data());
    // wcsnlen is bounded by the block's size in wide characters, so text without a terminating NUL
    // still ends inside the block.
    return to_utf8_lossy(std::wstring_view(text, wcsnlen(text, memory.size() / sizeof(wchar_t))));
}

Status ClipboardSession::replace_with(std::span<const Item> items) {
    if (!opened_) return CoreError::other(with_error("the clipboard is held by another program"));
    if (!EmptyClipboard()) return CoreError::other(with_error("cannot empty the clipboard"));
    for (const Item& item : items) {
        // Global memory is handed to the clipboard, which frees it.
        HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, item.data.empty() ? 1 : item.data.size());
        if (memory == nullptr) return CoreError::other("out of memory for the clipboard");
        void* target = GlobalLock(memory);
        if (target == nullptr) {
            GlobalFree(memory);
            return CoreError::other("out of memory for the clipboard");
        }
        if (!item.data.empty()) std::memcpy(target, item.data.data(), item.data.size());
        GlobalUnlock(memory);
        if (SetClipboardData(item.format, memory) == nullptr) {
            // The error text is taken before GlobalFree, which could overwrite the last error.
            // After a refusal the block is still ours to free, while on success the clipboard owns
            // it.
            const std::string error = with_error("the clipboard refused the data");
            GlobalFree(memory);
            return CoreError::other(error);
        }
    }
    return ok_status();
}

}  // namespace quib::windows_platform
