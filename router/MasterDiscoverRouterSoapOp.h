#pragma once

#include "router/RouterOp.h"

#include <QString>
#include <QTimer>

// Discovery as the system asks for it: passes repeated after a delay while
// no router at all has answered, within a retry budget.
class MasterDiscoverRouterSoapOp : public RouterOp
{
    Q_OBJECT
public:
    MasterDiscoverRouterSoapOp(BeanImpl *owner, int timeoutMs, const QString &wantedMac,
                               int maxRetries, int retryDelayMs);

    void start();

protected:
    void doAbort() override;

private slots:
    void onOpFinished();
    void onRetryTimeout();

private:
    int m_timeoutMs;
    QString m_wantedMac;
    int m_maxRetries;
    int m_retryDelayMs;
    int m_retryCount;
    QTimer m_retryTimer;
};
