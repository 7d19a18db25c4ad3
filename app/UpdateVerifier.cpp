/*
 * Has WinVerifyTrust check a file's signature, showing no dialogs and asking for no revocation
 * checks, and returns its code unchanged.
 */
#include "app/UpdateVerifier.h"

#include <windows.h>
#include <softpub.h>
#include <wintrust.h>

#include <QDir>

#include <string>

long UpdateVerifier::verifyFile(const QString &path)
{
    // Must outlive both calls, since the structure holds only a pointer into it.
    const std::u16string nativePath = QDir::toNativeSeparators(path).toStdU16String();

    WINTRUST_FILE_INFO file = {};
    file.cbStruct = sizeof(file);
    file.pcwszFilePath = nativePath.c_str();

    WINTRUST_DATA data = {};
    data.cbStruct = sizeof(data);
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    data.dwStateAction = WTD_STATEACTION_VERIFY;

    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const LONG result = WinVerifyTrust(nullptr, &action, &data);

    // Releases the state kept by the first call, whose result is the one returned.
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(nullptr, &action, &data);
    return result;
}
