#include "core/platform/windows/credential_manager_store.hpp"

#include <windows.h>
#include <wincred.h>

#include <cstring>

#include "core/platform/windows/utf16.hpp"
#include "core/platform/windows/windows_error.hpp"

namespace quib::windows_platform {
namespace {

// The credential store's own texts, the same as on every platform: a user
// session without a credential store cannot be reached at all; anything else
// is a failure of the store.
CoreError store_error(DWORD code) {
    if (code == ERROR_NO_SUCH_LOGON_SESSION) {
        return CoreError::keyring("Couldn't access platform secure storage: " + error_text(code));
    }
    return CoreError::keyring("Platform secure storage failure: " + error_text(code));
}

}  // namespace

std::string CredentialManagerStore::target_name(std::string_view account) const {
    return std::string(account) + "." + service_;
}

Result<std::optional<std::string>> CredentialManagerStore::read(std::string_view account) {
    const std::wstring target = to_utf16(target_name(account));
    PCREDENTIALW credential = nullptr;
    if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &credential)) {
        const DWORD code = GetLastError();
        if (code == ERROR_NOT_FOUND) return std::optional<std::string>();
        return store_error(code);
    }
    const DWORD size = credential->CredentialBlobSize;
    std::wstring value(size / sizeof(wchar_t), L'\0');
    if (size > 0) std::memcpy(value.data(), credential->CredentialBlob, value.size() * sizeof(wchar_t));
    SecureZeroMemory(credential->CredentialBlob, size);
    CredFree(credential);

    std::optional<std::string> text = size % sizeof(wchar_t) == 0 ? to_utf8(value) : std::nullopt;
    SecureZeroMemory(value.data(), value.size() * sizeof(wchar_t));
    if (!text) return CoreError::keyring("Data is not UTF-8 encoded");  // as any store's value that is no text
    return std::optional<std::string>(std::move(*text));
}

Status CredentialManagerStore::write(std::string_view account, std::string_view value) {
    const std::wstring target = to_utf16(target_name(account));
    const std::wstring user = to_utf16(account);
    std::wstring secret = to_utf16(value);

    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = const_cast<wchar_t*>(target.c_str());
    credential.UserName = const_cast<wchar_t*>(user.c_str());
    credential.CredentialBlobSize = static_cast<DWORD>(secret.size() * sizeof(wchar_t));
    credential.CredentialBlob = reinterpret_cast<BYTE*>(secret.data());
    // Kept on this machine: the device key is this PC's identity, and must
    // not roam to another PC with the user's profile.
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;

    const BOOL written = CredWriteW(&credential, 0);
    const DWORD code = written ? ERROR_SUCCESS : GetLastError();
    SecureZeroMemory(secret.data(), secret.size() * sizeof(wchar_t));
    if (!written) return store_error(code);
    return ok_status();
}

Status CredentialManagerStore::remove(std::string_view account) {
    const std::wstring target = to_utf16(target_name(account));
    if (!CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0)) {
        const DWORD code = GetLastError();
        if (code == ERROR_NOT_FOUND) return ok_status();
        return store_error(code);
    }
    return ok_status();
}

}  // namespace quib::windows_platform
