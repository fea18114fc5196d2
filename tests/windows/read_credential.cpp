// Reads a generic credential from the Windows Credential Manager the way any other program would,
// to check what the panel stored there:
//   read_credential TARGET
// prints "user=USERNAME bytes=N" and, given the expected value on standard input, "matches" or
// "differs". The stored value itself is never printed. Exit 0 when the credential exists, 1 when
// it does not (or cannot be read), 2 on a usage error.
#include <windows.h>

#include <wincred.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

int wmain(int argc, wchar_t *argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: read_credential TARGET < expected-value\n");
        return 2;
    }
    PCREDENTIALW credential = nullptr;
    if (!CredReadW(argv[1], CRED_TYPE_GENERIC, 0, &credential)) {
        std::printf("not found (error %lu)\n", GetLastError());
        return 1;
    }
    std::string expected;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0)
        expected.append(buffer, n);
    while (!expected.empty() && (expected.back() == '\n' || expected.back() == '\r'))
        expected.pop_back();
    const std::string stored(reinterpret_cast<const char *>(credential->CredentialBlob),
                             credential->CredentialBlobSize);
    std::printf("user=%ls bytes=%lu %s\n", credential->UserName ? credential->UserName : L"",
                credential->CredentialBlobSize, stored == expected ? "matches" : "differs");
    CredFree(credential);
    return 0;
}
