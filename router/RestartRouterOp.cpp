/*
 * Opens a configuration session and closes it again, the second request being sent only after the
 * first was accepted with a numeric response code of 0. StatusOk means that the closing request
 * was accepted, not that the router is back up.
 */
#include "router/RestartRouterOp.h"

#include "router/BeanLog.h"

RestartRouterOp::RestartRouterOp(BeanImpl *owner) : RouterOp(owner) {}

void RestartRouterOp::start()
{
    beanLog().debug(QStringLiteral("restart router start"));
    await(beginConfiguration(), &RestartRouterOp::onConfigStarted);
}

void RestartRouterOp::onConfigStarted()
{
    AsyncOp *request = completed();
    if (!request)
        return;
    beanLog().debug(QStringLiteral("onConfigStarted %1").arg(request->status()));
    if (passOn(request) || !zeroTest(request))
        return;
    await(endConfiguration(QStringLiteral("RebootRequired")), &RestartRouterOp::onConfigFinished);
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
