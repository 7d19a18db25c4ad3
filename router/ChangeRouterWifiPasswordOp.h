#pragma once

#include "router/RouterOp.h"

#include <QString>
#include <QTimer>

// Gives the router's WiFi a name and either WPA2-PSK with a passphrase or
// no security, keeping region, channel and wireless mode; optionally inside
// a configuration session of its own.
class ChangeRouterWifiPasswordOp : public RouterOp
{
    Q_OBJECT
public:
    ChangeRouterWifiPasswordOp(BeanImpl *owner, const QString &passphrase, const QString &ssid,
                               bool beginSession, bool commit);

    void start();

protected:
    void doAbort() override;

private slots:
    void onConfigStarted();
    void onGetInfoFinished();
    void onSetWLANFinished();
    void onCommitFinished();
    void onTimeout1();

private:
    void getInfo();

    QString m_passphrase;
    QString m_ssid;
    bool m_beginSession;
    bool m_commit;
    QTimer m_commitTimer;
};
