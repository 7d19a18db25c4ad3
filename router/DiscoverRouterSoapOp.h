#pragma once

#include "router/RouterOp.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTimer>

// One discovery pass: a probe per default gateway, all at once, under one
// deadline; ends early when the wanted router or every probe has reported.
class DiscoverRouterSoapOp : public RouterOp
{
    Q_OBJECT
public:
    DiscoverRouterSoapOp(BeanImpl *owner, int timeoutMs, const QString &wantedMac);
    // Deletes every probe, and with them their requests in flight.
    ~DiscoverRouterSoapOp() override;

    void start();
    void collectResults();

protected:
    // An aborted pass never reports; its probes run on until it is deleted.
    void doAbort() override;

private slots:
    void onSoapFinished();
    void onTimeout();

private:
    // An empty MAC asks for no router in particular: a probe without a MAC
    // (a failed one) must never pass for the wanted router.
    bool wantsMac() const;
    bool isWanted(const QString &upperMac) const;

    int m_timeoutMs;
    QString m_wantedMac;
    QList<AsyncOp *> m_probes;
    QTimer m_deadline;
    int m_finishedCount;
    QStringList m_gateways;
};
