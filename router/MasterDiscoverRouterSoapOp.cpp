/*
 * Runs discovery passes in turn, each a fresh DiscoverRouterSoapOp. A pass that ends with StatusOk
 * hands its values on as they are; a failed one arms the single-shot timer, whose timeout calls
 * start() again. start() leaves m_retryCount alone, so the budget spans all passes.
 */
#include "router/MasterDiscoverRouterSoapOp.h"

#include "router/BeanLog.h"
#include "router/DiscoverRouterSoapOp.h"

#include "base/TimeScale.h"

MasterDiscoverRouterSoapOp::MasterDiscoverRouterSoapOp(BeanImpl *owner, int timeoutMs,
                                                       const QString &wantedMac, int maxRetries,
                                                       int retryDelayMs)
    : RouterOp(owner),
      m_timeoutMs(timeoutMs),
      m_wantedMac(wantedMac),
      m_maxRetries(maxRetries),
      m_retryDelayMs(retryDelayMs),
      m_retryCount(0)
{
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, &MasterDiscoverRouterSoapOp::onRetryTimeout);
}

void MasterDiscoverRouterSoapOp::start()
{
    beanLog().debug(
        QStringLiteral("MasterDiscoverRouterSoapOp start %1/%2").arg(m_retryCount).arg(m_maxRetries));
    auto *pass = new DiscoverRouterSoapOp(m_owner, m_timeoutMs, m_wantedMac);
    // The pass is registered as the child before it starts, so that a result or an abort finds it.
    await(pass, &MasterDiscoverRouterSoapOp::onOpFinished);
    pass->start();
}

void MasterDiscoverRouterSoapOp::doAbort()
{
    // During the delay there is no pass to abort; the retry must not come.
    m_retryTimer.stop();
    RouterOp::doAbort();
}

void MasterDiscoverRouterSoapOp::onOpFinished()
{
    // Null also covers an abort, of this operation or of the pass; no retry is then scheduled.
    AsyncOp *pass = completed();
    if (!pass)
        return;
    beanLog().debug(QStringLiteral("MasterDiscoverRouterSoapOp::onOpFinished() %1").arg(pass->status()));
    if (pass->status() == StatusOk) {
        // Routers that answered without the wanted one end here too.
        copyValues(pass);
        notifyFinished(StatusOk);
        return;
    }
    // With m_maxRetries 2 the count goes 0, 1, 2, and the third failed pass ends the operation:
    // three passes, two delays.
    if (m_retryCount < m_maxRetries) {
        beanLog().debug(QStringLiteral("MasterDiscoverRouterSoapOp Failed, but will retry later"));
        ++m_retryCount;
        m_retryTimer.setInterval(TimeScale::ms(m_retryDelayMs));
        m_retryTimer.start();
        return;
    }
    beanLog().debug(QStringLiteral("MasterDiscoverRouterSoapOp Failed, no more retry chance!"));
    notifyFinished(StatusFailed);
}

void MasterDiscoverRouterSoapOp::onRetryTimeout()
{
    if (isAborted())
        return;
    beanLog().debug(QStringLiteral("MasterDiscoverRouterSoapOp retry now!"));
    start();
}
