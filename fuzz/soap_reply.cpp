// The SOAP client's reply rules on any HTTP status and body. Input: one flag
// byte (bit 0: the reply carries a network error), the HTTP status in two
// bytes (big-endian, 0 for none), then the body. Field text keeps bytes that
// are not UTF-8 and the controls XML has no room for; in markup they break
// the reply.
#include "fuzz/FuzzCheck.h"

#include "base/AsyncOp.h"
#include "base/RawText.h"
#include "router/SoapReply.h"

#include <QXmlStreamReader>

#include <cstddef>
#include <cstdint>

namespace {

bool isCarriedControl(char16_t c)
{
    return c < 0x20 && c != '\t' && c != '\n' && c != '\r';
}

// The body with every byte that XML cannot carry made a plain letter: the
// same markup, for a reader that knows nothing of such bytes.
QString plainLetters(const QByteArray &body, bool *carries)
{
    const QString text = RawText::decode(body);
    QString out;
    *carries = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out.append(c);
            out.append(text.at(++i));
        } else if (c.isSurrogate() || isCarriedControl(c.unicode())) {
            out.append(QLatin1Char('x'));
            *carries = true;
        } else {
            out.append(c);
        }
    }
    return out;
}

// The root element's local name as a separate reader sees it, empty when the
// body has none before an error.
template <typename Body>
QString rootName(const Body &body)
{
    QXmlStreamReader xml(body);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement)
            return xml.name().toString();
    }
    return QString();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    const bool networkError = data[0] & 1;
    const int status = (int(data[1]) << 8) | int(data[2]);
    const QByteArray body(reinterpret_cast<const char *>(data + 3), qsizetype(size - 3));

    const SoapReply::Outcome out = SoapReply::judge(networkError, status, body);
    FUZZ_CHECK(out.status == StatusOk || out.status == StatusHttpFailed
               || out.status == StatusSoapBadReply);
    if (out.status != StatusOk)
        FUZZ_CHECK(out.responseCode.isNull() && out.response.isEmpty());

    if (networkError && body.isEmpty()) {
        FUZZ_CHECK(out.step == SoapReply::Step::NetworkError && out.status == StatusHttpFailed);
        return 0;
    }
    // Anything but 200 fails without a look at the body.
    if (status != 200) {
        FUZZ_CHECK(out.step == SoapReply::Step::BadStatus && out.status == StatusHttpFailed);
        return 0;
    }
    FUZZ_CHECK(out.step == SoapReply::Step::Walked);
    FUZZ_CHECK(out.status != StatusHttpFailed);
    // An error code that comes with a body is judged like a clean 200.
    if (!body.isEmpty()) {
        const SoapReply::Outcome clean = SoapReply::judge(!networkError, status, body);
        FUZZ_CHECK(clean.status == out.status && clean.responseCode == out.responseCode
                   && clean.responseCode.isNull() == out.responseCode.isNull()
                   && clean.response == out.response);
    }

    if (out.status == StatusOk) {
        FUZZ_CHECK(!body.isEmpty());
        bool carries = false;
        const QString plain = plainLetters(body, &carries);
        const QString root = carries ? rootName(plain) : rootName(body);
        FUZZ_CHECK(root.compare(QLatin1String("Envelope"), Qt::CaseInsensitive) == 0);
        for (auto it = out.response.cbegin(); it != out.response.cend(); ++it) {
            // Local names: never empty, never with their prefix.
            FUZZ_CHECK(!it.key().isEmpty() && !it.key().contains(QLatin1Char(':')));
            FUZZ_CHECK(it.value().typeId() == QMetaType::QString);
            // Lone surrogates only as escapes of bytes the body held.
            const QString v = it.value().toString();
            FUZZ_CHECK(carries || !RawText::hasRawBytes(v));
            FUZZ_CHECK(RawText::decode(RawText::encode(v)) == v);
        }
        FUZZ_CHECK(carries || !RawText::hasRawBytes(out.responseCode));
    }
    return 0;
}
