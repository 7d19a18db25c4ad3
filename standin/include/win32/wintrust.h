// Code signatures of the simulated machine: WinVerifyTrust checks the
// signature a file carries against the machine's store of trusted
// publishers. The action identifiers are in <softpub.h>.
#pragma once

#include <windows.h>

struct WINTRUST_FILE_INFO {
    DWORD cbStruct;
    LPCWSTR pcwszFilePath;
    HANDLE hFile;
    const GUID *pgKnownSubject;
};

struct WINTRUST_DATA {
    DWORD cbStruct;
    LPVOID pPolicyCallbackData;
    LPVOID pSIPClientData;
    DWORD dwUIChoice;
    DWORD fdwRevocationChecks;
    DWORD dwUnionChoice;
    WINTRUST_FILE_INFO *pFile;
    DWORD dwStateAction;
    HANDLE hWVTStateData;
    LPWSTR pwszURLReference;
    DWORD dwProvFlags;
    DWORD dwUIContext;
};

enum : DWORD {
    WTD_UI_ALL = 1,
    WTD_UI_NONE = 2,
    WTD_REVOKE_NONE = 0,
    WTD_REVOKE_WHOLECHAIN = 1,
    WTD_CHOICE_FILE = 1,
    WTD_STATEACTION_IGNORE = 0,
    WTD_STATEACTION_VERIFY = 1,
    WTD_STATEACTION_CLOSE = 2,
};

// Results of WinVerifyTrust (HRESULT values as LONG).
#define TRUST_E_PROVIDER_UNKNOWN (LONG(0x800B0001))
#define TRUST_E_ACTION_UNKNOWN (LONG(0x800B0002))
#define TRUST_E_SUBJECT_FORM_UNKNOWN (LONG(0x800B0003))
#define TRUST_E_SUBJECT_NOT_TRUSTED (LONG(0x800B0004))
#define TRUST_E_NOSIGNATURE (LONG(0x800B0100))
#define CERT_E_UNTRUSTEDROOT (LONG(0x800B0109))
#define TRUST_E_BAD_DIGEST (LONG(0x80096010))

extern "C" {
// ERROR_SUCCESS (0) when the file carries a valid signature of a publisher
// the machine trusts; otherwise one of the codes above. Never trusts on doubt.
LONG WINAPI WinVerifyTrust(HWND hwnd, GUID *actionId, LPVOID data);
}
