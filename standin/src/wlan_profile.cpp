/*
 * Turns the XML text of a WLAN profile into a ProfileDocument, or into ERROR_BAD_PROFILE with a
 * reason code. A streaming reader walks the document once, keeps the path of open elements and
 * collects the text found at known paths; the collected strings are judged only after the whole
 * document has proved well-formed. The checks run in a fixed order, so with several faults the
 * first one decides the reason code. The caller's output is replaced either way, with the parsed
 * values on success and otherwise with a blank document carrying just the reason.
 */
#include "standin/wlanprofile.h"

#include "standin/wlan_world.h"

#include <wlanapi.h>

#include <QStringList>
#include <QXmlStreamReader>

namespace standin {
namespace wlan {

namespace {

// A raw key is 32 bytes written as two hex digits each, hence exactly 64.
const int kNetworkKeyDigits = 64;

// An empty string passes, so callers test the length themselves.
bool isHexDigits(const QString &text)
{
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

DWORD refuse(ProfileDocument *out, DWORD reason)
{
    *out = ProfileDocument();
    out->reasonCode = reason;
    return ERROR_BAD_PROFILE;
}

} // namespace

DWORD parseProfileDocument(const QByteArray &xml, ProfileDocument *out)
{
    return parseProfileDocument(QString::fromUtf8(xml), out);
}

DWORD parseProfileDocument(const QString &xml, ProfileDocument *out)
{
    QXmlStreamReader r(xml);
    QStringList path;
    QString name, ssid, ssidHex, connType, auth, enc, keyType, keyProtected, keyMaterial;
    bool sawSecurity = false;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            // Only the root's namespace is compared; deeper elements are recognised by their local
            // names along the path.
            if (path.isEmpty()
                && (r.name() != QLatin1String("WLANProfile")
                    || r.namespaceUri() != QLatin1String(WLAN_PROFILE_NAMESPACE_V1)))
                return refuse(out, WLAN_REASON_CODE_INVALID_PROFILE_SCHEMA);
            path.append(r.name().toString());
            if (path.join(QLatin1Char('/')) == QLatin1String("WLANProfile/MSM/security"))
                sawSecurity = true;
        } else if (r.isEndElement()) {
            path.removeLast();
        } else if (r.isCharacters()) {
            // Blank text is content too (an SSID or passphrase of spaces);
            // indentation between elements falls on paths not read below.
            const QString p = path.join(QLatin1Char('/'));
            // Pieces are appended because the reader may deliver one element's text in several
            // parts, for instance around a CDATA section.
            const QString text = r.text().toString();
            if (p == QLatin1String("WLANProfile/name"))
                name += text;
            else if (p == QLatin1String("WLANProfile/SSIDConfig/SSID/name"))
                ssid += text;
            else if (p == QLatin1String("WLANProfile/SSIDConfig/SSID/hex"))
                ssidHex += text;
            else if (p == QLatin1String("WLANProfile/connectionType"))
                connType += text;
            else if (p == QLatin1String("WLANProfile/MSM/security/authEncryption/authentication"))
                auth += text;
            else if (p == QLatin1String("WLANProfile/MSM/security/authEncryption/encryption"))
                enc += text;
            else if (p == QLatin1String("WLANProfile/MSM/security/sharedKey/keyType"))
                keyType += text;
            else if (p == QLatin1String("WLANProfile/MSM/security/sharedKey/protected"))
                keyProtected += text;
            else if (p == QLatin1String("WLANProfile/MSM/security/sharedKey/keyMaterial"))
                keyMaterial += text;
        }
    }
    if (r.hasError())
        return refuse(out, WLAN_REASON_CODE_INVALID_PROFILE_SCHEMA);
    // WLAN_MAX_NAME_LENGTH counts the terminating null, so 255 characters is the longest name
    // accepted.
    if (name.isEmpty() || name.size() >= int(WLAN_MAX_NAME_LENGTH))
        return refuse(out, WLAN_REASON_CODE_INVALID_PROFILE_NAME);
    // As the service does: the hex form, when given, wins over the name.
    if (!ssidHex.isEmpty()) {
        if (ssidHex.size() % 2 != 0 || !isHexDigits(ssidHex))
            return refuse(out, WLAN_REASON_CODE_INVALID_PROFILE_SCHEMA);
        // Bytes that aren't UTF-8 survive: hex 436166E9 becomes "Caf" followed by U+DCE9, which
        // ssidBytes() turns back into E9.
        ssid = ssidText(QByteArray::fromHex(ssidHex.toLatin1()));
    }
    // The limit of 32 applies to bytes: 17 letters "é" take 34 bytes in UTF-8 and are refused.
    if (ssid.isEmpty() || ssidBytes(ssid).size() > int(DOT11_SSID_MAX_LENGTH))
        return refuse(out, WLAN_REASON_CODE_INVALID_PROFILE_SCHEMA);
    if ((!connType.isEmpty() && connType != QLatin1String("ESS")) || !sawSecurity)
        return refuse(out, WLAN_REASON_CODE_INVALID_PROFILE_SCHEMA);

    ProfileDocument doc;
    doc.name = name;
    doc.ssid = ssid;
    if (auth == QLatin1String("open") && (enc == QLatin1String("none") || enc.isEmpty())) {
        doc.secured = false;
    } else if (auth == QLatin1String("WPA2PSK") && (enc == QLatin1String("AES") || enc == QLatin1String("TKIP"))) {
        // A protected key is encrypted material, which can't be measured or compared as the
        // passphrase or key it stands for.
        if (keyProtected == QLatin1String("true"))
            return refuse(out, WLAN_REASON_CODE_UNSUPPORTED_SECURITY);
        if (keyType == QLatin1String("passPhrase")) {
            if (keyMaterial.size() < 8 || keyMaterial.size() > 63)
                return refuse(out, WLAN_REASON_CODE_BAD_PSK_LENGTH);
        } else if (keyType == QLatin1String("networkKey")) {
            if (keyMaterial.size() != kNetworkKeyDigits || !isHexDigits(keyMaterial))
                return refuse(out, WLAN_REASON_CODE_BAD_NETWORK_KEY);
        } else {
            return refuse(out, WLAN_REASON_CODE_UNSUPPORTED_SECURITY);
        }
        doc.secured = true;
        doc.keyType = keyType;
        doc.key = keyMaterial;
    } else {
        return refuse(out, WLAN_REASON_CODE_UNSUPPORTED_SECURITY);
    }
    *out = doc;
    return ERROR_SUCCESS;
}

} // namespace wlan
} // namespace standin
