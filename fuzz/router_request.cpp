// The router simulator's checks of a SOAP request on any headers and body.
// Input: header lines "Name: value" (one optional space after the colon), each
// ended by LF, up to the first empty line; everything after that line is the
// body. An input without an empty line is all headers and an empty body.
#include "fuzz/FuzzCheck.h"

#include "sim/lib/RouterSimRequest.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QXmlStreamReader>

#include <cstddef>
#include <cstdint>

namespace {

void split(const QByteArray &input, SimHeaders *headers, QByteArray *body)
{
    const int end = input.indexOf("\n\n");
    const QByteArray head = end < 0 ? input : input.left(end);
    *body = end < 0 ? QByteArray() : input.mid(end + 2);
    for (const QByteArray &line : head.split('\n')) {
        const int colon = line.indexOf(':');
        if (colon < 0)
            continue;
        QByteArray value = line.mid(colon + 1);
        if (value.startsWith(' '))
            value.remove(0, 1);
        headers->append({line.left(colon), value});
    }
}

QByteArray firstHeader(const SimHeaders &headers, const QByteArray &name)
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return QByteArray();
}

// The body as a reader of its own sees it: the root's namespace, the first
// element inside a Body child of the root, and that element's own children.
struct Envelope
{
    bool wellFormed = false;
    QString rootNs;
    QString urn, action;
    QSet<QString> args;
};

Envelope readEnvelope(const QByteArray &body)
{
    Envelope e;
    QXmlStreamReader r(body);
    QList<QString> path;
    bool actionOpen = false, actionDone = false;
    while (!r.atEnd()) {
        const auto token = r.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const QString name = r.name().toString();
            if (path.isEmpty())
                e.rootNs = r.namespaceUri().toString();
            if (path.size() == 2 && !actionDone
                && path.at(1).compare(QLatin1String("Body"), Qt::CaseInsensitive) == 0) {
                e.urn = r.namespaceUri().toString();
                e.action = name;
                actionOpen = true;
            } else if (path.size() == 3 && actionOpen) {
                e.args.insert(name);
            }
            path.append(name);
        } else if (token == QXmlStreamReader::EndElement) {
            path.removeLast();
            if (path.size() == 2 && actionOpen) {
                actionOpen = false;
                actionDone = true;
            }
        }
    }
    e.wellFormed = !r.hasError();
    return e;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    SimHeaders headers;
    QByteArray body;
    split(QByteArray(reinterpret_cast<const char *>(data), int(size)), &headers, &body);
    const CheckedSoapRequest out = checkSoapRequest(headers, body);

    if (out.refusal.refused()) {
        static const QSet<QString> reasons = {
            QLatin1String(kRefusedContentType), QLatin1String(kRefusedSoapActionMissing),
            QLatin1String(kRefusedBody),        QLatin1String(kRefusedEnvelope),
            QLatin1String(kRefusedSoapAction),  QLatin1String(kRefusedArguments)};
        FUZZ_CHECK(reasons.contains(out.refusal.reason));
        FUZZ_CHECK(out.refusal.errorCode == 401 || out.refusal.errorCode == 402);
        return 0;
    }

    const QByteArray contentType = firstHeader(headers, "content-type");
    FUZZ_CHECK(contentType.split(';').value(0).trimmed().toLower() == "text/xml");
    const Envelope e = readEnvelope(body);
    FUZZ_CHECK(e.wellFormed);
    FUZZ_CHECK(e.rootNs == QLatin1String("http://schemas.xmlsoap.org/soap/envelope/"));
    FUZZ_CHECK(!e.action.isEmpty());
    FUZZ_CHECK(out.call.urn == e.urn && out.call.action == e.action);
    FUZZ_CHECK(firstHeader(headers, "soapaction") == ('"' + e.urn + '#' + e.action + '"').toUtf8());
    for (const QString &arg : requiredSoapArguments(soapServiceName(e.urn), e.action))
        FUZZ_CHECK(e.args.contains(arg));
    return 0;
}
