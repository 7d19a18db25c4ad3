/*
 * Queries the default gateways and starts one probe for each; their finished signals and the
 * deadline timer compete to end the pass. The wanted MAC ends it at once with a single entry,
 * otherwise collectResults() gathers the successful probes when the last one reports or time runs
 * out. The result is fullList, a list of router maps, and matchIndex, the wanted router's place in
 * it or -1. StatusOk means only that some router answered.
 */
#include "router/DiscoverRouterSoapOp.h"

#include "router/BeanLog.h"
#include "router/CheckRouterSoapOp.h"

#include "platform/System.h"
#include "base/TimeScale.h"

#include <QSet>
#include <QVariantList>

DiscoverRouterSoapOp::DiscoverRouterSoapOp(BeanImpl *owner, int timeoutMs, const QString &wantedMac)
    : RouterOp(owner), m_timeoutMs(timeoutMs), m_wantedMac(wantedMac), m_finishedCount(0)
{
    m_deadline.setSingleShot(true);
    m_deadline.setInterval(TimeScale::ms(m_timeoutMs));
    connect(&m_deadline, &QTimer::timeout, this, &DiscoverRouterSoapOp::onTimeout);
}

DiscoverRouterSoapOp::~DiscoverRouterSoapOp()
{
    m_deadline.stop();
    // The probes are taken off the member list and disconnected first, so that deleting them
    // cannot call back into a half-destroyed object.
    const QList<AsyncOp *> probes = m_probes;
    m_probes.clear();
    for (AsyncOp *probe : probes) {
        disconnect(probe, nullptr, this, nullptr);
        delete probe;
    }
}

void DiscoverRouterSoapOp::doAbort() {}

bool DiscoverRouterSoapOp::wantsMac() const
{
    return !m_wantedMac.isEmpty();
}

bool DiscoverRouterSoapOp::isWanted(const QString &upperMac) const
{
    // The wanted MAC is kept as the caller gave it, while probe MACs are put in upper case, so
    // case is ignored.
    return wantsMac() && upperMac.compare(m_wantedMac, Qt::CaseInsensitive) == 0;
}

void DiscoverRouterSoapOp::start()
{
    m_gateways = system()->queryGatewayList();
    if (m_gateways.isEmpty())
        beanLog().warning(
            QStringLiteral("DiscoverRouterSoapOp queryGatewayList result EMPTY, seems DHCP not yet ready!"));
    // Probes are appended in gateway order: index i in m_probes belongs to index i in m_gateways,
    // and the later lookups rely on it.
    for (const QString &gateway : qAsConst(m_gateways)) {
        auto *probe = new CheckRouterSoapOp(m_owner, gateway);
        connect(probe, &AsyncOp::finished, this, &DiscoverRouterSoapOp::onSoapFinished);
        m_probes.append(probe);
        probe->start();
    }
    // Also without a gateway: the pass then ends at its deadline.
    m_deadline.start();
}

void DiscoverRouterSoapOp::onSoapFinished()
{
    if (isFinished())
        return;
    auto *probe = qobject_cast<AsyncOp *>(sender());
    const int i = m_probes.indexOf(probe);
    if (i >= 0 && wantsMac() && probe->status() == StatusOk) {
        const QString mac = probe->value("newwlanmacaddress").toString().toUpper();
        if (!mac.isEmpty() && isWanted(mac)) {
            beanLog().debug(
                QStringLiteral("DiscoverRouterSoapOp fast path for %1 %2").arg(logSafe(mac), m_gateways.value(i)));
            m_deadline.stop();
            // Disconnecting before the abort keeps a finished signal caused by it from being
            // counted while the result is being built.
            for (AsyncOp *p : qAsConst(m_probes)) {
                disconnect(p, &AsyncOp::finished, this, nullptr);
                p->abort();
            }
            QVariantMap entry = probe->values();
            entry.insert(QStringLiteral("soapHostName"), m_gateways.value(i));
            setValue("fullList", QVariantList{entry});
            setValue("matchIndex", 0);
            notifyFinished(StatusOk);
            return;
        }
    }
    // Failures count too: with three gateways the third report ends the pass, however the probes
    // fared.
    ++m_finishedCount;
    if (m_finishedCount >= m_probes.size())
        collectResults();
}

void DiscoverRouterSoapOp::onTimeout()
{
    for (AsyncOp *probe : qAsConst(m_probes))
        probe->abort();
    collectResults();
}

void DiscoverRouterSoapOp::collectResults()
{
    m_deadline.stop();
    // The last probe and the deadline can both lead here; only the first may report.
    if (isFinished())
        return;

    struct Found
    {
        QString gateway;
        QVariantMap info;
        QString mac;
    };
    QList<Found> found;
    for (int i = 0; i < m_probes.size(); ++i) {
        const AsyncOp *probe = m_probes.at(i);
        if (probe->isFinished() && probe->status() == StatusOk)
            found.append({m_gateways.value(i), probe->values(),
                          probe->value("newwlanmacaddress").toString().toUpper()});
    }
    if (found.isEmpty()) {
        beanLog().debug(QStringLiteral("No router found!"));
        notifyFinished(StatusFailed);
        return;
    }

    // One entry per MAC, the first gateway that showed it; routers without a
    // MAC count as one MAC of their own.
    QSet<QString> seen;
    QList<Found> unique;
    for (const Found &f : qAsConst(found)) {
        if (seen.contains(f.mac))
            continue;
        seen.insert(f.mac);
        unique.append(f);
    }
    beanLog().debug(QStringLiteral("found %1 router(s)").arg(unique.size()));

    // The index counts entries after duplicates are removed: MACs A, A, B with B wanted give two
    // entries and matchIndex 1. Without a match it stays -1, and the pass still ends with
    // StatusOk.
    int matchIndex = -1;
    QVariantList list;
    for (int i = 0; i < unique.size(); ++i) {
        QVariantMap entry = unique.at(i).info;
        entry.insert(QStringLiteral("soapHostName"), unique.at(i).gateway);
        list.append(entry);
        if (isWanted(unique.at(i).mac))
            matchIndex = i;
        beanLog().debug(QStringLiteral("%1 [%2]").arg(unique.at(i).gateway, logSafe(unique.at(i).mac)));
    }
    setValue("fullList", list);
    setValue("matchIndex", matchIndex);
    notifyFinished(StatusOk);
}
