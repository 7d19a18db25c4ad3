/*
 * Sends one SOAP request over HTTP and turns the router's answer into a status and values. post()
 * builds the envelope from the arguments and the core's current session ID, starts the POST and
 * connects the reply's signals. The reply slots gather the body in m_body up to a fixed limit,
 * then onReplyFinished() has SoapReply judge it and reports the end. An abort and an oversized
 * reply also come through onReplyFinished(), since QNetworkReply::abort() emits finished();
 * clearing m_reply there keeps the end from being handled twice.
 */
#include "router/BasicSoapOp.h"
#include "router/SoapCoreImpl.h"
#include "router/SoapReply.h"

#include "router/SoapCore.h"

#include "base/Logger.h"
#include "base/RawText.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace {

// Values are character data: only the three characters that could end it.
void appendEscaped(QString *out, const QString &value)
{
    // Walking the source text once keeps the ampersands added here from being escaped again.
    for (const QChar c : value) {
        if (c == QLatin1Char('&'))
            *out += QLatin1String("&amp;");
        else if (c == QLatin1Char('<'))
            *out += QLatin1String("&lt;");
        else if (c == QLatin1Char('>'))
            *out += QLatin1String("&gt;");
        else
            *out += c;
    }
}

// Settings that name hosts may carry a port ("name:port"); the SOAP client
// takes its ports from its own list.
QString hostPart(const QString &name)
{
    const int colon = name.indexOf(QLatin1Char(':'));
    // Exactly one colon, not in first place, can mark a port: "router:8080" gives "router", while
    // an IPv6 address such as "fe80::1" has two colons and is returned whole.
    if (colon > 0 && colon == name.lastIndexOf(QLatin1Char(':'))) {
        bool numeric = false;
        name.mid(colon + 1).toInt(&numeric);
        // "router:" or "router:abc" has no number after the colon and stays as it is.
        if (numeric)
            return name.left(colon);
    }
    return name;
}

} // namespace

BasicSoapOp::BasicSoapOp(SoapCoreImpl *core, int port, const QString &ns, const QString &action,
                         const QStringList &names, const QStringList &values, const QString &host)
    : m_core(core),
      m_port(port),
      m_ns(ns),
      m_action(action),
      m_argNames(names),
      m_argValues(values),
      m_host(host)
{
}

BasicSoapOp::~BasicSoapOp()
{
    // The QPointer is null if the reply is already gone. Disconnecting comes first, so that
    // deleting a running reply cannot call a slot of this half-destroyed object.
    if (m_reply) {
        QNetworkReply *reply = m_reply.data();
        disconnect(reply, nullptr, this, nullptr);
        delete reply;
    }
}

QString BasicSoapOp::buildEnvelope(const QString &sessionId, const QString &ns,
                                   const QString &action, const QStringList &names,
                                   const QStringList &values)
{
    // One buffer sized up front (the fixed text is under 320 characters), so
    // that no piece goes through a temporary string.
    qsizetype size = 320 + sessionId.size() + ns.size() + 2 * action.size();
    // The 9 covers the fixed characters around one argument: three before the opening name, one
    // after it, two before the closing name and three at the end. "NewSSID" with the value "home"
    // needs 14 + 4 + 9 = 27. Escaping can make the text longer; the string then simply grows.
    for (int i = 0; i < names.size(); ++i)
        size += 2 * names.at(i).size() + values.value(i).size() + 9;
    QString out;
    out.reserve(size);
    out += QLatin1String("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n"
                         "<SOAP-ENV:Envelope "
                         "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">\r\n"
                         "<SOAP-ENV:Header>\r\n"
                         "<SessionID>");
    appendEscaped(&out, sessionId);
    out += QLatin1String("</SessionID>\r\n"
                         "</SOAP-ENV:Header>\r\n"
                         "<SOAP-ENV:Body>\r\n");
    // For this one service the action element carries neither the M1 prefix nor a namespace. The
    // closing tag further down depends on the same flag, and the two must match for the XML to be
    // well formed.
    const bool bare = ns == QLatin1String("urn:Pendrax-ROUTER:service:ParentalControl:1");
    if (bare) {
        out += QLatin1Char('<');
        out += action;
        out += QLatin1String(">\r\n");
    } else {
        out += QLatin1String("<M1:");
        out += action;
        out += QLatin1String(" xmlns:M1=\"");
        out += ns;
        out += QLatin1String("\">\r\n");
    }
    for (int i = 0; i < names.size(); ++i) {
        out += QLatin1String("  <");
        out += names.at(i);
        out += QLatin1Char('>');
        // A missing value is sent empty rather than read past the list.
        appendEscaped(&out, values.value(i));
        out += QLatin1String("</");
        out += names.at(i);
        out += QLatin1String(">\r\n");
    }
    out += bare ? QLatin1String("</") : QLatin1String("</M1:");
    out += action;
    out += QLatin1String(">\r\n"
                         "</SOAP-ENV:Body>\r\n"
                         "</SOAP-ENV:Envelope>");
    return out;
}

void BasicSoapOp::post()
{
    // A host given to the constructor is used as it is; only the default name has its port
    // stripped. setHost() takes a bare host, and the port comes from m_port.
    const QString host = m_host.isEmpty() ? hostPart(SoapCore::defaultHostName()) : m_host;
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(host);
    if (m_port != 80)
        url.setPort(m_port);
    url.setPath(QStringLiteral("/soap/server_sa/"));

    // A router's own text sent back (its WiFi name) goes out as the bytes it
    // came as.
    const QByteArray body =
        RawText::encode(buildEnvelope(m_core->m_sessionId, m_ns, m_action, m_argNames, m_argValues));

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("text/xml; charset=utf-8"));
    // The length is that of the encoded bytes, which can differ from the number of characters in
    // the envelope.
    request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    request.setRawHeader("accept", "text/xml");
    request.setRawHeader("soapaction",
                         QStringLiteral("\"%1#%2\"").arg(m_ns, m_action).toUtf8());
    request.setRawHeader("connection", "close");
    // A redirect is an answer other than 200, not a place to go.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);

    soapLog().debug(QStringLiteral("post: %1").arg(url.toString()));

    QNetworkReply *reply = m_core->m_manager->post(request, body);
    // Stored before the signals are connected, because each reply slot works through m_reply and
    // returns when it is null.
    m_reply = reply;
    // The network stack stops reading ahead once this much waits unread.
    reply->setReadBufferSize(kMaxReplyBytes);
    connect(reply, &QNetworkReply::metaDataChanged, this, &BasicSoapOp::onReplyMetaData);
    connect(reply, &QNetworkReply::readyRead, this, &BasicSoapOp::onReplyReadyRead);
    connect(reply, &QNetworkReply::finished, this, &BasicSoapOp::onReplyFinished);
    // A reply that is already finished may have emitted finished() before the connection was made.
    // The queued call makes up for that after post() has returned; if the signal comes as well,
    // the second run finds m_reply null and returns. The slot is looked up by its name as text, so
    // a rename has to change this string too.
    if (reply->isFinished())
        QMetaObject::invokeMethod(this, "onReplyFinished", Qt::QueuedConnection);
}

void BasicSoapOp::doAbort()
{
    // The resulting finished() runs onReplyFinished(), which releases the reply and reports
    // nothing once isAborted() is true.
    if (m_reply)
        m_reply->abort();
}

void BasicSoapOp::cutOversized()
{
    // The flag has to be set before abort(), because onReplyFinished() runs inside that call and
    // reads it to tell an oversized reply from a network error.
    m_oversized = true;
    m_body.clear();
    // abort() delivers finished() at once, to onReplyFinished().
    if (m_reply)
        m_reply->abort();
}

void BasicSoapOp::onReplyMetaData()
{
    if (!m_reply)
        return;
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid())
        m_httpStatus = status.toInt();
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    // A declared length over the limit ends the exchange before the body is gathered. 65536 bytes
    // still pass, 65537 do not. Replies without the header are caught by the count in
    // onReplyReadyRead().
    if (length.isValid() && length.toLongLong() > kMaxReplyBytes)
        cutOversized();
}

void BasicSoapOp::onReplyReadyRead()
{
    if (!m_reply || m_oversized)
        return;
    // Asks for one byte more than the limit allows, so that a body of exactly 65536 bytes can be
    // told from a longer one. With 60000 bytes held, at most 5537 are read.
    m_body += m_reply->read(kMaxReplyBytes + 1 - m_body.size());
    if (m_body.size() > kMaxReplyBytes)
        cutOversized();
}

void BasicSoapOp::onReplyFinished()
{
    QNetworkReply *reply = m_reply.data();
    if (!reply)
        return;
    // No further signal of this reply may reach the operation. deleteLater() is needed because
    // this slot can be running inside the reply's own signal; the local pointer stays usable until
    // the method returns.
    disconnect(reply, nullptr, this, nullptr);
    reply->deleteLater();
    m_reply = nullptr;
    if (isAborted())
        return;

    if (!m_oversized) {
        // Takes what arrived after the last readyRead(). Anything still waiting after this read
        // also means that the reply is over the limit.
        m_body += reply->read(kMaxReplyBytes + 1 - m_body.size());
        if (m_body.size() > kMaxReplyBytes || reply->bytesAvailable() > 0)
            m_oversized = true;
    }
    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Without a status here, m_httpStatus keeps what onReplyMetaData() may have stored.
    if (statusAttr.isValid())
        m_httpStatus = statusAttr.toInt();
    if (m_oversized) {
        soapLog().debug(QStringLiteral("BasicSoapOp::onReplyFinished reply too large, cut at %1 bytes")
                            .arg(kMaxReplyBytes));
        m_body.clear();
        notifyFinished(StatusHttpFailed);
        return;
    }
    const QByteArray body = m_body;
    m_body.clear();
    const int statusCode = statusAttr.isValid() ? statusAttr.toInt() : 0;
    // The verdict is in the outcome's status; the switch below merely logs which step decided it.
    const SoapReply::Outcome outcome =
        SoapReply::judge(reply->error() != QNetworkReply::NoError, statusCode, body);
    switch (outcome.step) {
    case SoapReply::Step::NetworkError:
        soapLog().debug(QStringLiteral("BasicSoapOp::onReplyFinished post networkError: %1 [%2]")
                            .arg(int(reply->error()))
                            .arg(reply->errorString()));
        break;
    case SoapReply::Step::BadStatus:
        soapLog().debug(QStringLiteral("BasicSoapOp::onReplyFinished post invalid statusCode %1 [%2]")
                            .arg(statusCode)
                            .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute)
                                     .toString()));
        break;
    case SoapReply::Step::Walked:
        soapLog().debug(QStringLiteral("BasicSoapOp::onReplyFinished post ok"));
        break;
    }
    if (outcome.status == StatusOk) {
        // Both values are set before notifyFinished(), so that they are in place when the end is
        // announced.
        setValue("responseCode", outcome.responseCode);
        setValue("response", outcome.response);
    }
    notifyFinished(outcome.status);
}
