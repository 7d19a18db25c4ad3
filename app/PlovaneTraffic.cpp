// Traffic meter: not built yet. Until it is, both rates stay 0.
#include "Plovane.h"

#include "AppLog.h"

void Plovane::sampleNetworkCounters()
{
    appLog().debug(QStringLiteral("traffic meter not available yet"));
}

void Plovane::calcNetworkPerf() {}
