// Data protection of the simulated machine: blobs sealed with a key that
// belongs to the machine (its root), so that any process of the same machine
// can open them and nothing else can.
#pragma once

#include <windows.h>

typedef HANDLE HLOCAL;

struct DATA_BLOB {
    DWORD cbData;
    BYTE *pbData;
};
typedef DATA_BLOB *PDATA_BLOB;

struct CRYPTPROTECT_PROMPTSTRUCT;

enum : DWORD {
    CRYPTPROTECT_UI_FORBIDDEN = 0x1,
    CRYPTPROTECT_LOCAL_MACHINE = 0x4,
};

extern "C" {
// dataOut->pbData is released with LocalFree.
BOOL WINAPI CryptProtectData(DATA_BLOB *dataIn, LPCWSTR dataDescr, DATA_BLOB *optionalEntropy,
                             PVOID reserved, CRYPTPROTECT_PROMPTSTRUCT *promptStruct, DWORD flags,
                             DATA_BLOB *dataOut);
// dataOut->pbData and *dataDescr (when asked for) are released with LocalFree.
BOOL WINAPI CryptUnprotectData(DATA_BLOB *dataIn, LPWSTR *dataDescr, DATA_BLOB *optionalEntropy,
                               PVOID reserved, CRYPTPROTECT_PROMPTSTRUCT *promptStruct, DWORD flags,
                               DATA_BLOB *dataOut);
// Frees memory the stand-in's calls hand out for the caller to release.
// Returns null on success.
HLOCAL WINAPI LocalFree(HLOCAL memory);
}
