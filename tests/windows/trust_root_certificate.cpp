// quib-test-trust-root.exe FILE.der
//
// Adds a certificate authority to the current user's trusted root store, as a
// test's own CA must be before anything checks a server's certificate against
// Windows' trust store. Only for test prefixes: on Windows itself the system
// asks the user first.

#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fputs("usage: quib-test-trust-root.exe FILE.der\n", stderr);
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    const std::vector<unsigned char> der((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (der.empty()) {
        std::fputs("quib-test-trust-root: cannot read the certificate\n", stderr);
        return 1;
    }
    if (!CertAddEncodedCertificateToSystemStoreW(L"Root", der.data(), static_cast<DWORD>(der.size()))) {
        std::fprintf(stderr, "quib-test-trust-root: refused (%lu)\n", GetLastError());
        return 1;
    }
    return 0;
}
