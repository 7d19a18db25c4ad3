// Router presence supervision and link time: not built yet. Until they are,
// nothing is pinged, no prompt opens and the link time stays 0.
#include "Plovane.h"

#include "AppLog.h"

void Plovane::onNetworkConnectionChanged()
{
    appLog().debug(QStringLiteral("router check not available yet"));
}

void Plovane::onSleepNetworkConnectionChanged()
{
    appLog().debug(QStringLiteral("router check not available yet"));
}

void Plovane::onWakeUpNetworkConnectionChanged()
{
    appLog().debug(QStringLiteral("router check not available yet"));
}

void Plovane::beginUserMode()
{
    appLog().debug(QStringLiteral("link time not available yet"));
}

// Never reached while the check above does nothing; claims no answer.
bool Plovane::pingRouter()
{
    return false;
}

void Plovane::setUptimeMinutes(int minutes)
{
    if (minutes == m_uptimeMinutes)
        return;
    m_uptimeMinutes = minutes;
    emit uptimeMinutesChanged();
}

void Plovane::changeUptimeTimer() {}
void Plovane::queryUptime() {}
void Plovane::onUpdateUptimeFinished() {}

// No operation is made, so the caller has nothing to wait on.
TimeLimitedOp *Plovane::getDeviceInfo(int)
{
    return nullptr;
}
