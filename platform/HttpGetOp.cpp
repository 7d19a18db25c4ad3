#include "platform/HttpGetOp.h"

#include "platform/SystemImpl.h"
#include "platform/SystemLog.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

HttpGetOp::HttpGetOp(SystemImpl *owner, const QString &url) : AsyncOp(nullptr), m_owner(owner), m_url(url) {}

HttpGetOp::~HttpGetOp()
{
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        delete m_reply;
        m_reply = nullptr;
    }
}

void HttpGetOp::start()
{
    const QUrl url(m_url);
    const QString scheme = url.scheme().toLower();
    // A probe of web servers only: any other scheme would read local files
    // or other resources and count as an answer.
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        systemLog().debug(QStringLiteral("httpGet refused url [%1]").arg(url.toDisplayString()));
        QMetaObject::invokeMethod(this, [this] { notifyFinished(StatusHttpFailed); }, Qt::QueuedConnection);
        return;
    }
    QNetworkRequest request(url);
    // Any answer counts, a redirect too; it is not followed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Each probe stands alone: a connection of one that was given up before
    // its request went out is closed, not kept idle for a later one.
    request.setAttribute(QNetworkRequest::ConnectionCacheExpiryTimeoutSecondsAttribute, 0);
    m_reply = m_owner->m_networkManager->get(request);
    // The body is never read: keep the stack from reading it ahead, and end
    // the exchange as soon as the status line has come.
    m_reply->setReadBufferSize(4096);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &HttpGetOp::onReplyMetaData);
    connect(m_reply, &QNetworkReply::finished, this, &HttpGetOp::onReplyFinished);
}

void HttpGetOp::doAbort()
{
    if (m_reply)
        m_reply->abort();
}

void HttpGetOp::onReplyMetaData()
{
    if (!m_reply || !m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        return;
    m_answered = true;
    // abort() delivers finished() at once, to onReplyFinished().
    m_reply->abort();
}

void HttpGetOp::onReplyFinished()
{
    QNetworkReply *reply = m_reply;
    if (!reply)
        return;
    m_reply = nullptr;
    reply->deleteLater();
    if (isAborted())
        return;
    const bool answered = m_answered || reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    if (reply->error() != QNetworkReply::NoError && !answered) {
        notifyFinished(StatusHttpFailed);
        return;
    }
    notifyFinished(StatusOk);
}
