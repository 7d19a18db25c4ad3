#include "router/SoapReply.h"

#include "base/AsyncOp.h"

#include <QXmlStreamReader>

namespace SoapReply {

Outcome judge(bool networkError, int httpStatus, const QByteArray &body)
{
    Outcome out;
    if (networkError && body.isEmpty()) {
        out.step = Step::NetworkError;
        out.status = StatusHttpFailed;
        return out;
    }
    if (httpStatus != 200) {
        out.step = Step::BadStatus;
        out.status = StatusHttpFailed;
        return out;
    }
    out.step = Step::Walked;
    out.status = walkBody(body, &out.responseCode, &out.response);
    if (out.status != StatusOk) {
        out.responseCode = QString();
        out.response.clear();
    }
    return out;
}

int walkBody(const QByteArray &body, QString *responseCode, QVariantMap *response)
{
    QXmlStreamReader xml(body);
    int depth = 0;
    bool inBody = false;
    QString text;
    QString code;
    QVariantMap fields;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            text = QString(QLatin1String(""));
            ++depth;
            if (depth == 1
                && xml.name().compare(QLatin1String("Envelope"), Qt::CaseInsensitive) != 0)
                return StatusSoapBadReply;
            if (depth == 2 && xml.name().compare(QLatin1String("Body"), Qt::CaseInsensitive) == 0)
                inBody = true;
            break;
        case QXmlStreamReader::Characters:
            text = xml.text().toString();
            break;
        case QXmlStreamReader::EndElement:
            if (depth == 2) {
                inBody = false;
            } else if (depth == 3 && inBody) {
                if (xml.name().endsWith(QLatin1String("ResponseCode"), Qt::CaseInsensitive))
                    code = text;
            } else if (depth == 4 && inBody) {
                fields.insert(xml.name().toString(), text);
            }
            --depth;
            break;
        default:
            break;
        }
    }
    if (xml.hasError())
        return StatusSoapBadReply;
    *responseCode = code;
    *response = fields;
    return StatusOk;
}

} // namespace SoapReply
