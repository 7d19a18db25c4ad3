/*
 * Each attempt connects the WLAN profile, if a name was given, and then looks for the wanted
 * router through the owner's discovery. A failed step leads to retry(), except a missing profile,
 * which ends the operation; the timer then starts a new attempt from the profile step. Success
 * requires a valid matchIndex, and the discovery's values are handed on with it.
 */
#include "router/ReconnectRouterOp.h"

#include "router/BeanImpl.h"
#include "router/BeanLog.h"

#include "platform/System.h"
#include "base/TimeScale.h"

namespace {
// Each attempt's discovery: 5-second passes, up to 12 more, 5 seconds apart.
const int kPassMs = 5000;
// With no answer at all this adds up to 13 passes and 12 pauses of 5 seconds, about 125 seconds
// per attempt before TimeScale is applied.
const int kPassRetries = 12;
const int kPassDelayMs = 5000;
} // namespace

ReconnectRouterOp::ReconnectRouterOp(BeanImpl *owner, int retryDelayMs, int maxRetries,
                                     const QString &wantedMac, const QString &profileName,
                                     bool forceConnect)
    : RouterOp(owner),
      m_retryDelayMs(retryDelayMs),
      m_maxRetries(maxRetries),
      m_wantedMac(wantedMac),
      m_profileName(profileName),
      m_forceConnect(forceConnect),
      m_retryCount(0)
{
    m_retryTimer.setInterval(TimeScale::ms(m_retryDelayMs));
    connect(&m_retryTimer, &QTimer::timeout, this, &ReconnectRouterOp::onTimeout);
}

void ReconnectRouterOp::start()
{
    if (!m_profileName.isEmpty())
        connectProfile();
    else
        discoverRouter();
}

void ReconnectRouterOp::doAbort()
{
    // During the delay there is no sub-operation; the next attempt must not come.
    m_retryTimer.stop();
    RouterOp::doAbort();
}

void ReconnectRouterOp::connectProfile()
{
    beanLog().debug(QStringLiteral("connectProfile %1").arg(logSafe(m_profileName)));
    await(system()->connectWlanProfile(m_profileName, m_forceConnect),
          &ReconnectRouterOp::onConnectProfileFinished);
}

void ReconnectRouterOp::onConnectProfileFinished()
{
    // completed() would silently drop a child that was aborted on its own; here its status still
    // decides, so the attempt can be retried.
    AsyncOp *op = releaseChild();
    if (!op)
        return;
    if (isAborted()) {
        beanLog().debug(QStringLiteral("connectProfile self aborted!"));
        return;
    }
    beanLog().debug(QStringLiteral("connectWlanProfile result: %1").arg(op->status()));
    // Waiting cannot bring back a missing profile, so no retry is spent and the caller gets the
    // distinct status.
    if (op->status() == StatusWlanProfileNotFound) {
        beanLog().debug(QStringLiteral("recreate profile?"));
        notifyFinished(StatusWlanProfileNotFound);
        return;
    }
    if (op->status() == StatusOk)
        discoverRouter();
    else
        retry();
}

void ReconnectRouterOp::discoverRouter()
{
    beanLog().debug(QStringLiteral("discover router %1").arg(logSafe(m_wantedMac)));
    await(m_owner->discoverRouterSoap(kPassMs, m_wantedMac, kPassRetries, kPassDelayMs),
          &ReconnectRouterOp::onDiscoverRouterFinished);
}

void ReconnectRouterOp::onDiscoverRouterFinished()
{
    AsyncOp *op = releaseChild();
    if (!op)
        return;
    if (isAborted()) {
        beanLog().debug(QStringLiteral("discoverRouter self aborted!"));
        return;
    }
    beanLog().debug(QStringLiteral("discoverRouterSoap result: %1").arg(op->status()));
    if (op->status() != StatusOk) {
        retry();
        return;
    }
    beanLog().debug(QStringLiteral("matchIndex %1").arg(op->value("matchIndex").toInt()));
    // Only an index into the list counts as the wanted router.
    if (!matchedRouter(op->values())) {
        retry();
        return;
    }
    copyValues(op);
    notifyFinished(StatusOk);
}

void ReconnectRouterOp::retry()
{
    // Failed connections, failed discoveries and results without the wanted router all draw on
    // this one count.
    if (nextRetry(&m_retryCount, m_maxRetries, m_retryDelayMs))
        m_retryTimer.start();
}

void ReconnectRouterOp::onTimeout()
{
    // The timer repeats; unless stopped, it could begin a second attempt while this one is
    // running.
    m_retryTimer.stop();
    if (isAborted())
        return;
    beanLog().debug(QStringLiteral("retry %1/%2").arg(m_retryCount).arg(m_maxRetries));
    start();
}
