// Self-update: not built yet. Until it is, no check is requested.
#include "Plovane.h"

#include "AppLog.h"

void Plovane::checkForUpdate()
{
    appLog().debug(QStringLiteral("update check not available yet"));
}

void Plovane::onUpdateCheckFinished() {}
void Plovane::onUpdateDownloadProgress(qint64, qint64) {}
void Plovane::onUpdateDownloadFinished() {}
