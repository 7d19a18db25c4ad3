/*
 * Sends an HTTP GET to the host and finishes with StatusOk once a request reports that status. A
 * failed request goes through retry(), which arms the timer, and the timeout sends the next GET.
 * An abort also stops the timer, so that no further request follows.
 */
#include "router/CheckInternetOp.h"

#include "router/BeanLog.h"

#include "platform/System.h"
#include "base/TimeScale.h"

CheckInternetOp::CheckInternetOp(BeanImpl *owner, const QString &host, int retryDelayMs, int maxRetries)
    : RouterOp(owner), m_host(host), m_retryDelayMs(retryDelayMs), m_maxRetries(maxRetries), m_retryCount(0)
{
    m_retryTimer.setInterval(TimeScale::ms(m_retryDelayMs));
    connect(&m_retryTimer, &QTimer::timeout, this, &CheckInternetOp::onTimeout);
}

void CheckInternetOp::doAbort()
{
    m_retryTimer.stop();
    RouterOp::doAbort();
}

void CheckInternetOp::connectHost()
{
    beanLog().debug(QStringLiteral("connectHost %1").arg(m_host));
    await(system()->httpGet(QStringLiteral("http://%1").arg(m_host)), &CheckInternetOp::onConnectHostFinished);
}

void CheckInternetOp::onConnectHostFinished()
{
    AsyncOp *probe = releaseChild();
    if (!probe)
        return;
    if (isAborted()) {
        beanLog().debug(QStringLiteral("connectHost self aborted!"));
        return;
    }
    beanLog().debug(QStringLiteral("connectHost result: %1").arg(probe->status()));
    if (probe->status() == StatusOk)
        notifyFinished(StatusOk);
    else
        retry();
}

void CheckInternetOp::retry()
{
    // With m_maxRetries 2, the third failure ends the operation, so at most three requests are
    // sent.
    if (nextRetry(&m_retryCount, m_maxRetries, m_retryDelayMs))
        m_retryTimer.start();
}

void CheckInternetOp::onTimeout()
{
    // The timer repeats by default; left running, it would start another request beside the one
    // sent below.
    m_retryTimer.stop();
    if (isAborted())
        return;
    beanLog().debug(QStringLiteral("retry %1/%2").arg(m_retryCount).arg(m_maxRetries));
    connectHost();
}
