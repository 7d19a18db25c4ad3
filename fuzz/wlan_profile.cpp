// The simulated WLAN service's reading of a profile document. The first byte
// picks the mode: odd, the rest is the document itself; even, the rest
// describes an SSID and a key that the platform's profile template writes,
// which the service must read back as written.
#include "fuzz/FuzzCheck.h"

#include "platform/WlanOps.h"

#include <wlanapi.h>
#include <standin/wlanprofile.h>

#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>

#include <cstddef>
#include <cstdint>

namespace {

using standin::wlan::ProfileDocument;
using standin::wlan::parseProfileDocument;

// Compares the reason code too, so two failed readings match only when they failed for the same
// reason.
bool same(const ProfileDocument &a, const ProfileDocument &b)
{
    return a.name == b.name && a.ssid == b.ssid && a.secured == b.secured && a.keyType == b.keyType
           && a.key == b.key && a.reasonCode == b.reasonCode;
}

// An empty text passes, so the caller tests the length as well.
bool isHex(const QString &text)
{
    for (const QChar ch : text)
        if (!ch.isDigit() && !QStringLiteral("abcdefABCDEF").contains(ch))
            return false;
    return true;
}

// The root element as a reader of its own sees it.
bool rootInSchema(const QByteArray &xml)
{
    QXmlStreamReader r(QString::fromUtf8(xml));
    // The first start element decides; a document that ends or breaks before one gives false.
    while (!r.atEnd()) {
        if (r.readNext() == QXmlStreamReader::StartElement)
            return r.name() == QLatin1String("WLANProfile")
                   && r.namespaceUri() == QLatin1String(WLAN_PROFILE_NAMESPACE_V1);
    }
    return false;
}

// Reads the document twice from its bytes and once from their decoded text, and wants the same
// code and fields each time; after that, one result stands for all three when the fields are
// judged.
void parseRaw(const QByteArray &xml)
{
    ProfileDocument doc;
    const DWORD rc = parseProfileDocument(xml, &doc);
    ProfileDocument again;
    FUZZ_CHECK(parseProfileDocument(xml, &again) == rc);
    FUZZ_CHECK(same(doc, again));
    ProfileDocument fromText;
    FUZZ_CHECK(parseProfileDocument(QString::fromUtf8(xml), &fromText) == rc);
    FUZZ_CHECK(same(doc, fromText));
    // A refused document must give a reason and leave name, SSID and key empty, so that no
    // half-read profile gets out.
    if (rc != ERROR_SUCCESS) {
        FUZZ_CHECK(rc == ERROR_BAD_PROFILE && doc.reasonCode != 0);
        FUZZ_CHECK(doc.name.isEmpty() && doc.ssid.isEmpty() && doc.key.isEmpty());
        return;
    }
    FUZZ_CHECK(doc.reasonCode == 0);
    FUZZ_CHECK(rootInSchema(xml));
    // The name is counted in UTF-16 units and stays below its limit, but the SSID is counted in
    // UTF-8 bytes and may fill its limit of 32.
    FUZZ_CHECK(!doc.name.isEmpty() && doc.name.size() < int(WLAN_MAX_NAME_LENGTH));
    FUZZ_CHECK(!doc.ssid.isEmpty() && doc.ssid.toUtf8().size() <= int(DOT11_SSID_MAX_LENGTH));
    if (!doc.secured) {
        FUZZ_CHECK(doc.keyType.isEmpty() && doc.key.isEmpty());
    } else if (doc.keyType == QLatin1String("passPhrase")) {
        FUZZ_CHECK(doc.key.size() >= 8 && doc.key.size() <= 63);
    } else {
        FUZZ_CHECK(doc.keyType == QLatin1String("networkKey"));
        FUZZ_CHECK(doc.key.size() == 64 && isHex(doc.key));
    }
}

// Printable ASCII, now and then a character that takes two or three bytes.
QChar ssidChar(uint8_t b)
{
    if (b >= 0xfc)
        return QChar(b & 1 ? char16_t(0x4e2d) : char16_t(0xe9));
    // The 95 characters from space to tilde: 0xfb is 251, 251 % 95 is 61, and 0x20 + 61 gives
    // 0x5d, a closing bracket.
    return QChar(char16_t(0x20 + b % 95));
}

void roundTrip(const uint8_t *data, size_t size)
{
    size_t pos = 0;
    // Gives 0 once the input has run out, so a short input still describes a whole profile and the
    // SSID loop still ends, filled up with spaces.
    auto next = [&]() -> uint8_t { return pos < size ? data[pos++] : 0; };
    const uint8_t kind = next() % 3; // open, passphrase, network key
    const int ssidBytes = 1 + next() % int(DOT11_SSID_MAX_LENGTH);
    QString ssid;
    while (ssid.toUtf8().size() < ssidBytes) {
        const QString more = ssid + ssidChar(next());
        if (more.toUtf8().size() > ssidBytes)
            break;
        ssid = more;
    }
    // Happens when the first character is already too long: a target of 2 bytes and a character of
    // 3.
    if (ssid.isEmpty())
        ssid = QStringLiteral("x");
    QString key;
    if (kind == 1) {
        // 8 to 63 characters, the range parseRaw accepts for a passphrase; 64 would be a network
        // key.
        const int n = 8 + next() % 56;
        for (int i = 0; i < n; ++i)
            key += QChar(char16_t(0x20 + next() % 95));
    } else if (kind == 2) {
        for (int i = 0; i < 64; ++i)
            key += QLatin1Char("0123456789abcdefABCDEF"[next() % 22]);
    }

    const QString xml = WlanOps::profileXml(ssid, key);
    ProfileDocument doc;
    FUZZ_CHECK(parseProfileDocument(xml, &doc) == ERROR_SUCCESS);
    FUZZ_CHECK(doc.name == ssid && doc.ssid == ssid);
    // Kind 0 leaves the key empty, which must read back as an open network.
    FUZZ_CHECK(doc.secured == !key.isEmpty());
    FUZZ_CHECK(doc.key == key);
    if (doc.secured)
        FUZZ_CHECK(doc.keyType == QLatin1String(kind == 2 ? "networkKey" : "passPhrase"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    if (data[0] & 1)
        parseRaw(QByteArray(reinterpret_cast<const char *>(data + 1), int(size - 1)));
    else
        roundTrip(data + 1, size - 1);
    return 0;
}
