#pragma once

#include "app/AppPage.h"

#include <QPointer>
#include <QString>
#include <QVariantMap>

class AsyncOp;

// The wizard's worker page: finds a router in factory state over WLAN or the
// cable, renames its WiFi, writes the PC's profile and reconnects the PC.
// Every road ends in exactly one navigation; the user only sees the wait.
class UIRouterSetupDetect : public AppPage
{
    Q_OBJECT
public:
    UIRouterSetupDetect() = default;

    void onLoad(const QVariantMap &params) override;
    void onUnload() override;

private slots:
    void onSearchSsidFinished();
    void onConnectSsidFinished();
    void onDiscoveryFinished();
    void onDiscoveryLanFinished();
    void onChangeWifiNameFinished();
    void onCreateProfileFinished();
    void onReconnectFinished();

private:
    void startSearchSsid();
    void startConnectSsid();
    void connectLan();
    void startDiscovery();
    void onRouterFound(bool viaLan, const QString &mac, const QString &soapHost);
    void changeWifiName();
    void startCreateProfile();

    enum GiveUp { GiveUpToLan, GiveUpToHelp };
    // One more failure of the current step: within limit the step runs
    // again, else the page gives up to the LAN guide or to help.
    void retryOrGiveUp(int limit, const char *retryText, void (UIRouterSetupDetect::*retry)(), GiveUp giveUp);

    void navigate(const QString &pageName, const QVariantMap &params = QVariantMap());

    QPointer<AsyncOp> m_op;
    int m_radioRetryCount = 0;
    int m_retryCount = 0;
    int m_powerRetryCount = 0;
    QVariantMap m_connectEntry;
    bool m_foundOverLan = false;
    QString m_routerMac;
    QString m_apMac;
};
