/*
 * Repeats one GetInfo request until it finishes with StatusOk. restart() sends it,
 * onSoapFinished() either ends the operation or arms the single-shot timer, and the timeout calls
 * restart() again.
 */
#include "router/EnsureSoapOp.h"

#include "router/BeanLog.h"
#include "router/SoapCore.h"

#include "base/TimeScale.h"

EnsureSoapOp::EnsureSoapOp(BeanImpl *owner, int retryDelayMs, int maxRetries)
    : RouterOp(owner), m_retryDelayMs(retryDelayMs), m_maxRetries(maxRetries), m_retryCount(0)
{
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, &EnsureSoapOp::onTimeout);
}

void EnsureSoapOp::doAbort()
{
    m_retryTimer.stop();
    RouterOp::doAbort();
}

void EnsureSoapOp::restart()
{
    SoapCore *core = soapCore();
    // This changes the client held by the owner: wrap mode stays off after the operation, since
    // nothing here turns it back on.
    core->setWrapMode(false, QString());
    await(core->invoke(QStringLiteral("DeviceInfo"), QStringLiteral("GetInfo")), &EnsureSoapOp::onSoapFinished);
}

void EnsureSoapOp::onSoapFinished()
{
    AsyncOp *request = completed();
    if (!request)
        return;
    // Only the transport counts; any ResponseCode means the service is up.
    if (request->status() == StatusOk) {
        beanLog().debug(QStringLiteral("EnsureSoap: OK!"));
        notifyFinished(StatusOk);
        return;
    }
    // With m_maxRetries 3, the fourth failure gives up and passes on that request's own status.
    ++m_retryCount;
    if (m_retryCount > m_maxRetries) {
        beanLog().debug(QStringLiteral("EnsureSoap: no more chance!"));
        notifyFinished(request->status());
        return;
    }
    beanLog().debug(QStringLiteral("EnsureSoap: failed, retry %1").arg(m_retryCount));
    m_retryTimer.start(TimeScale::ms(m_retryDelayMs));
}

void EnsureSoapOp::onTimeout()
{
    if (isAborted())
        return;
    beanLog().debug(QStringLiteral("EnsureSoap: delayed retry start"));
    restart();
}
