/*
 * Holds what the WLAN operations share: the session with the API and the texts made from an SSID.
 * A worker creates a Frame and calls open(), which gets a client handle and the interface list;
 * the Frame's other calls then work on the first interface. profileXml() builds the profile
 * document, taking its name from profileName() so that later lookups by SSID find the same
 * profile.
 */
#include "platform/WlanOps.h"

#include "platform/SystemImpl.h"
#include "platform/SystemLog.h"

#include "base/AsyncOp.h"
#include "base/RawText.h"

#include <QByteArray>
#include <QUuid>

namespace WlanOps {

namespace {

// The markers follow the argument order in profileXml(), not their place in the text: %1 is the
// SSID's name, %2 the profile name, %3 the security part and %4 the hex form.
const char *const kTemplate =
    "<?xml version=\"1.0\" encoding=\"US-ASCII\"?>\r\n"
    "<WLANProfile xmlns=\"http://www.microsoft.com/networking/WLAN/profile/v1\">\r\n"
    "<name>%2</name>\r\n"
    "<SSIDConfig>\r\n"
    "<SSID>\r\n"
    "<hex>%4</hex>\r\n"
    "<name>%1</name>\r\n"
    "</SSID>\r\n"
    "</SSIDConfig>\r\n"
    "<connectionType>ESS</connectionType><connectionMode>auto</connectionMode>"
    "<MSM><security>%3</security></MSM></WLANProfile>";

// %1: the key type, %2: the key.
const char *const kSecured =
    "<authEncryption><authentication>WPA2PSK</authentication><encryption>AES</encryption>"
    "<useOneX>false</useOneX></authEncryption><sharedKey><keyType>%1</keyType>"
    "<protected>false</protected><keyMaterial>%2</keyMaterial></sharedKey>";

const char *const kOpen =
    "<authEncryption><authentication>open</authentication><encryption>none</encryption>"
    "<useOneX>false</useOneX></authEncryption>";

QString xmlEscaped(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar ch : text) {
        switch (ch.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        case '\'': out += QLatin1String("&apos;"); break;
        // Kept as a reference: a parser turns a bare CR into a line feed.
        case '\r': out += QLatin1String("&#13;"); break;
        default:
            // XML cannot carry the other control characters, not even as a
            // reference; the hex element still names the network exactly.
            if ((ch.unicode() < 0x20 && ch.unicode() != '\t' && ch.unicode() != '\n')
                || ch.unicode() == 0xfffe || ch.unicode() == 0xffff)
                out += QChar(QChar::ReplacementCharacter);
            else
                out += ch;
        }
    }
    return out;
}

// The password rule lets a key of 64 hexadecimal digits through; the
// service takes that only as the network key itself, never as a passphrase.
bool isNetworkKey(const QString &key)
{
    // Length alone does not decide: 64 characters with one outside 0-9, a-f and A-F are a
    // passphrase.
    if (key.size() != 64)
        return false;
    for (const QChar ch : key) {
        const char16_t c = ch.unicode();
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

} // namespace

int mapError(DWORD code)
{
    switch (code) {
    case ERROR_SUCCESS:
        return StatusOk;
    case ERROR_SERVICE_NOT_ACTIVE:
        return StatusWlanServiceInactive;
    case ERROR_NDIS_DOT11_POWER_STATE_INVALID:
        return StatusWlanRadioOff;
    default:
        return StatusFailed;
    }
}

Frame::Frame(const SystemImpl *owner, const AsyncOp *op)
    : m_owner(owner), m_op(op), m_lib(owner->wlanLib()), m_interfaces(*owner->wlanLib())
{
}

Frame::~Frame()
{
    // Members are destroyed only after this body has run, so without the explicit reset the list
    // would be freed after its handle was closed.
    m_interfaces.reset();
    if (m_handle)
        m_lib->WlanCloseHandle(m_handle, nullptr);
}

// A false result with *status still StatusOk means the operation was aborted. Aborts are checked
// before the handle is opened, before the interfaces are listed and at the end; whatever was
// obtained by then is released by the destructor.
bool Frame::open(int *status)
{
    *status = StatusOk;
    if (m_op->isAborted())
        return false;
    DWORD version = 0;
    DWORD e = m_lib->WlanOpenHandle(1, nullptr, &version, &m_handle);
    if (e != ERROR_SUCCESS) {
        // Keeps the destructor from closing a handle that was never opened.
        m_handle = nullptr;
        *status = mapError(e);
        return false;
    }
    systemLog().info(QStringLiteral("Wlan version %1").arg(version));
    if (m_op->isAborted())
        return false;
    e = m_lib->WlanEnumInterfaces(m_handle, nullptr, m_interfaces.out());
    if (e != ERROR_SUCCESS) {
        *status = mapError(e);
        return false;
    }
    // An empty list stops here, because later steps read InterfaceInfo[0] without checking the
    // count.
    if (!m_interfaces.get() || m_interfaces->dwNumberOfItems == 0) {
        *status = StatusNoWlanInterface;
        return false;
    }
    const WLAN_INTERFACE_INFO &first = m_interfaces->InterfaceInfo[0];
    const GUID &g = first.InterfaceGuid;
    const QUuid guid(g.Data1, g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                     g.Data4[5], g.Data4[6], g.Data4[7]);
    systemLog().info(QStringLiteral("Use interface %1 %2")
                         .arg(guid.toString(), QString::fromUtf16(first.strInterfaceDescription)));
    return !m_op->isAborted();
}

// Valid only after open() has succeeded; the pointer leads into the frame's own list and must not
// outlive the frame.
const GUID *Frame::interfaceGuid() const
{
    return &m_interfaces->InterfaceInfo[0].InterfaceGuid;
}

bool Frame::isVistaOrLater() const
{
    return m_owner->isVistaOrLater();
}

DWORD Frame::currentConnection(Memory<WLAN_CONNECTION_ATTRIBUTES> *attr) const
{
    DWORD size = 0;
    // outVoid() frees the block of an earlier call first, so one Memory object can serve repeated
    // queries.
    return m_lib->WlanQueryInterface(m_handle, interfaceGuid(), wlan_intf_opcode_current_connection, nullptr,
                                     &size, attr->outVoid(), nullptr);
}

QString profileName(const QString &ssid)
{
    for (const QChar ch : ssid) {
        const char16_t c = ch.unicode();
        // Surrogates count even in a valid pair, so a character above U+FFFF also sends the whole
        // name through forLog().
        if (QChar::isSurrogate(c) || (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xfffe
            || c == 0xffff)
            return RawText::forLog(ssid);
    }
    return ssid;
}

QString profileXml(const QString &ssid, const QString &passphrase)
{
    // An empty passphrase selects the open network. With 64 hexadecimal digits the key type is
    // networkKey, with 63 of them passPhrase.
    const QString security = passphrase.isEmpty()
        ? QString::fromLatin1(kOpen)
        : QString::fromLatin1(kSecured)
              .arg(isNetworkKey(passphrase) ? QLatin1String("networkKey") : QLatin1String("passPhrase"),
                   xmlEscaped(passphrase));
    const QString escaped = xmlEscaped(profileName(ssid));
    // The service takes the hex form before the name: it holds the SSID's
    // bytes whatever characters the name has.
    const QString hex = QString::fromLatin1(RawText::encode(ssid).toHex().toUpper());
    // One pass over the template: a "%1" inside a value stays as it is.
    return QString::fromLatin1(kTemplate).arg(escaped, escaped, security, hex);
}

QString macText(const UCHAR *bssid)
{
    // Reads exactly six bytes, so bssid must point to at least that many.
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(bssid), 6).toHex().toUpper());
}

} // namespace WlanOps
