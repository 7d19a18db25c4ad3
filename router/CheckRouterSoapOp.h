#pragma once

#include "router/RouterOp.h"

#include <QString>
#include <QVariantMap>

// Asks one host whether it is a router of the brand: device information,
// WLAN configuration and uptime, united into one map of values.
class CheckRouterSoapOp : public RouterOp
{
    Q_OBJECT
public:
    CheckRouterSoapOp(BeanImpl *owner, const QString &host);

    void start();

private slots:
    void onGetInfo1Finished();
    void onGetInfo2Finished();
    void onGetInfo3Finished();

private:
    // Sends one request to m_host without moving the client's own target.
    void sendSwapped(const QString &service, const QString &action,
                     void (CheckRouterSoapOp::*slot)());
    // A refused answer finishes the probe; true when the answer passed.
    bool answerAccepted(const AsyncOp *request, const char *step);
    void unite(const AsyncOp *request);

    QString m_host;
    // Field names as the router sent them; an earlier answer keeps a name.
    QVariantMap m_info;
};
