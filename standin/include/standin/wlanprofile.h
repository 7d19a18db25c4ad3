// The WLAN profile documents the simulated service accepts, checked as the
// service checks them when WlanSetProfile hands one over: the root's
// namespace (WLAN_PROFILE_NAMESPACE_V1), a name, an SSID, and either open
// security or WPA2-PSK with a passphrase of 8 to 63 characters or a network
// key of exactly 64 hexadecimal digits.
#pragma once

#include <windows.h>

#include <QByteArray>
#include <QString>

namespace standin {
namespace wlan {

struct ProfileDocument
{
    QString name;
    QString ssid;
    bool secured = false;
    QString keyType; // "passPhrase" or "networkKey" when secured
    QString key;     // the key material as written
    DWORD reasonCode = 0; // WLAN_REASON_CODE_*: why a document was refused
};

// ERROR_SUCCESS with the document's fields, or ERROR_BAD_PROFILE with
// out->reasonCode set. The bytes are the document's text in UTF-8 (the
// service reads it as text; an XML declaration's encoding is not obeyed).
DWORD parseProfileDocument(const QByteArray &xml, ProfileDocument *out);
DWORD parseProfileDocument(const QString &xml, ProfileDocument *out);

} // namespace wlan
} // namespace standin
