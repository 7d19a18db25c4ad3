#include "app/UpdateVerifier.h"

#include <standin/wintrust.h>

#include <QDir>

namespace {
// The product's update publisher. Only the public half lives here.
const char *const kPublisherKeys[] = {
    "333dc902af30e4bc2993a3fa55e4276c1dc0eb81148bf96708f0fd1654705049",
};
} // namespace

UpdateVerifier::UpdateVerifier() : m_keys(builtInPublisherKeys()) {}

UpdateVerifier::UpdateVerifier(const QList<QByteArray> &publisherKeys) : m_keys(publisherKeys) {}

QList<QByteArray> UpdateVerifier::builtInPublisherKeys()
{
    QList<QByteArray> keys;
    for (const char *hex : kPublisherKeys)
        keys.append(QByteArray::fromHex(hex));
    return keys;
}

long UpdateVerifier::verifyFile(const QString &path) const
{
    const std::u16string nativePath = QDir::toNativeSeparators(path).toStdU16String();
    const standin::TrustedPublishers publishers(m_keys);

    WINTRUST_FILE_INFO file = {};
    file.cbStruct = sizeof(file);
    file.pcwszFilePath = nativePath.c_str();

    WINTRUST_DATA data = {};
    data.cbStruct = sizeof(data);
    data.pPolicyCallbackData = const_cast<standin::TrustedPublishers *>(&publishers);
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    data.dwStateAction = WTD_STATEACTION_VERIFY;

    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const LONG result = WinVerifyTrust(nullptr, &action, &data);

    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(nullptr, &action, &data);
    return result;
}
