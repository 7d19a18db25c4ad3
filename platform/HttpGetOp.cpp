#include "HttpGetOp.h"

#include "SystemImpl.h"
#include "SystemLog.h"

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
    m_reply = m_owner->m_networkManager->get(request);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &HttpGetOp::onReplyHeaders);
    connect(m_reply, &QNetworkReply::finished, this, &HttpGetOp::onReplyFinished);
}

void HttpGetOp::onReplyHeaders()
{
    // The status line is the answer; the body, of whatever length or pace,
    // is never waited for nor held.
    QNetworkReply *reply = m_reply;
    if (!reply || isAborted() || !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        return;
    m_reply = nullptr;
    reply->disconnect(this);
    reply->deleteLater();
    notifyFinished(StatusOk);
}

void HttpGetOp::doAbort()
{
    if (m_reply)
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
    const bool answered = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    if (reply->error() != QNetworkReply::NoError && !answered) {
        notifyFinished(StatusHttpFailed);
        return;
    }
    notifyFinished(StatusOk);
}
