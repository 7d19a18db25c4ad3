#pragma once

#include "router/RouterOp.h"

#include <QString>
#include <QTimer>

// Brings the PC back to the router: connects the WLAN profile of its
// network, rediscovers it by its MAC, and tries again after a delay.
class ReconnectRouterOp : public RouterOp
{
    Q_OBJECT
public:
    ReconnectRouterOp(BeanImpl *owner, int retryDelayMs, int maxRetries, const QString &wantedMac,
                      const QString &profileName, bool forceConnect);

    void start();

protected:
    void doAbort() override;

private slots:
    void onConnectProfileFinished();
    void onDiscoverRouterFinished();
    void onTimeout();

private:
    void connectProfile();
    void discoverRouter();
    void retry();

    int m_retryDelayMs;
    int m_maxRetries;
    QString m_wantedMac;
    QString m_profileName;
    bool m_forceConnect;
    int m_retryCount;
    QTimer m_retryTimer;
};
