#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>

// The reply rules of one SOAP exchange, apart from the network: what the
// client makes of an HTTP reply once it has finished.
namespace SoapReply {

// Which rule decided the reply; each has its own log line.
enum class Step {
    NetworkError, // a network error and nothing in the body
    BadStatus,    // no HTTP status, or one other than 200
    Walked        // status 200: the body was walked
};

struct Outcome {
    Step step = Step::NetworkError;
    int status = 0;       // StatusOk, StatusHttpFailed or StatusSoapBadReply
    QString responseCode; // null when the reply has none; only with StatusOk
    QVariantMap response; // field name to text; only with StatusOk
};

// `httpStatus` is the reply's status code, 0 when it has none.
Outcome judge(bool networkError, int httpStatus, const QByteArray &body);

// Walks a body that came with status 200: StatusOk with the ResponseCode text
// and the fields one level inside the body's response element, or
// StatusSoapBadReply when it is no envelope or not well-formed. Field text
// keeps bytes that are not UTF-8 (as RawText escapes) and C0 controls; such
// bytes in markup make the reply not well-formed.
int walkBody(const QByteArray &body, QString *responseCode, QVariantMap *response);

} // namespace SoapReply
