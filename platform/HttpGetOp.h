#pragma once

#include "base/AsyncOp.h"

#include <QString>

class QNetworkReply;
class SystemImpl;

// HTTP reachability probe: 0 when some HTTP server answered, whatever its
// status; -4000 when the request failed without any HTTP answer.
class HttpGetOp : public AsyncOp
{
    Q_OBJECT
public:
    HttpGetOp(SystemImpl *owner, const QString &url);
    ~HttpGetOp() override;

    void start();

protected:
    void doAbort() override;

private slots:
    void onReplyFinished();
    void onReplyMetaData();

private:
    SystemImpl *m_owner;
    QString m_url;
    QNetworkReply *m_reply = nullptr;
    bool m_answered = false;
};
