/*
 * Connects the quit button, if the form has one, straight to the service's quit().
 */
#include "pages/UIPurchaseInfo.h"

#include "app/AppService.h"

#include <QAbstractButton>

void UIPurchaseInfo::onLoad(const QVariantMap &params)
{
    Q_UNUSED(params);
    if (auto *quit = findChild<QAbstractButton *>(QStringLiteral("quitButton")))
        connect(quit, &QAbstractButton::clicked, service(), &AppService::quit);
}
