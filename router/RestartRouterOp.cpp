#include "RestartRouterOp.h"

#include "BeanLog.h"
#include "SoapCore.h"

RestartRouterOp::RestartRouterOp(BeanImpl *owner) : RouterOp(owner) {}

void RestartRouterOp::start()
{
    beanLog().debug(QStringLiteral("restart router start"));
    SoapCore *core = soapCore();
    await(core->invoke(QStringLiteral("DeviceConfig"), QStringLiteral("ConfigurationStarted"),
                       QStringLiteral("NewSessionID"), core->sessionId()),
          &RestartRouterOp::onConfigStarted);
}

void RestartRouterOp::onConfigStarted()
{
    AsyncOp *request = completed();
    if (!request)
        return;
    beanLog().debug(QStringLiteral("onConfigStarted %1").arg(request->status()));
    if (passOn(request) || !zeroTest(request))
        return;
    await(soapCore()->invoke(QStringLiteral("DeviceConfig"), QStringLiteral("ConfigurationFinished"),
                             QStringLiteral("NewStatus"), QStringLiteral("RebootRequired")),
          &RestartRouterOp::onConfigFinished);
}

void RestartRouterOp::onConfigFinished()
{
    AsyncOp *request = completed();
    if (!request)
        return;
    beanLog().debug(QStringLiteral("onConfigFinished %1").arg(request->status()));
    if (passOn(request) || !zeroTest(request))
        return;
    notifyFinished(StatusOk);
}
