#pragma once

#include "router/RouterOp.h"

#include <QString>
#include <QTimer>
#include <QVariantMap>

// Changes the router's WiFi passphrase, its administrator password or both
// in one configuration session; after a new passphrase the PC's profile is
// written anew and the PC reconnects.
class ChangeRouterPasswordOp : public RouterOp
{
    Q_OBJECT
public:
    ChangeRouterPasswordOp(BeanImpl *owner, const QString &newWifiPassphrase, const QString &unused,
                           const QString &newAdminPassword, const QString &oldAdminPassword);

    void start();

protected:
    void doAbort() override;

private slots:
    void onNothingToDo();
    void onGetInfoFinished();
    void onGetKeysFinished();
    void onGetLanInfoFinished();
    void onConfigInFinished();
    void onWifiConfigFinished();
    void onAdminConfigFinished();
    void onConfigOutFinished();
    void onTimeout1();
    void onCreateProfileFinished();
    void onReconnectFinished();

private:
    template <typename Slot>
    void send(const QString &service, const QString &action, const QStringList &names,
              const QStringList &values, Slot slot);
    void wifiConfig();
    void adminConfig();
    void configOut();
    void updateProfile();
    QString wlanField(const char *name) const;

    QString m_newWifiPassphrase;
    QString m_newAdminPassword;
    QString m_oldAdminPassword;
    QVariantMap m_wlanInfo;
    QTimer m_commitTimer;
};
