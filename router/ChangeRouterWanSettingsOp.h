#pragma once

#include "router/RouterOp.h"

#include <QVariantMap>

// Tells the router how it reaches the internet: static address, PPPoE or
// DHCP, in one request built from a map of WAN settings.
class ChangeRouterWanSettingsOp : public RouterOp
{
    Q_OBJECT
public:
    ChangeRouterWanSettingsOp(BeanImpl *owner, const QVariantMap &settings);

    void start();

private slots:
    void onSoapFinished();

private:
    QString setting(const char *key) const;

    QVariantMap m_settings;
};
