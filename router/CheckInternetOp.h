#pragma once

#include "router/RouterOp.h"

#include <QString>
#include <QTimer>

// Whether the internet answers through the router: an HTTP GET to a web
// host, repeated after a delay until some HTTP server answers.
class CheckInternetOp : public RouterOp
{
    Q_OBJECT
public:
    CheckInternetOp(BeanImpl *owner, const QString &host, int retryDelayMs, int maxRetries);

    void connectHost();

protected:
    void doAbort() override;

private slots:
    void onConnectHostFinished();
    void onTimeout();

private:
    void retry();

    QString m_host;
    int m_retryDelayMs;
    int m_maxRetries;
    int m_retryCount;
    QTimer m_retryTimer;
};
