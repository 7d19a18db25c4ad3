/*
 * Next opens LanSetupPowerOn and passes it no parameters; if the form has no nextButton, nothing
 * is connected.
 */
#include "pages/UILanSetupConnectRouter.h"

#include "app/AppService.h"

#include <QAbstractButton>

void UILanSetupConnectRouter::onLoad(const QVariantMap &)
{
    if (auto *next = findChild<QAbstractButton *>(QStringLiteral("nextButton")))
        connect(next, &QAbstractButton::clicked, this, &UILanSetupConnectRouter::onNextButtonClicked);
}

void UILanSetupConnectRouter::onNextButtonClicked()
{
    service()->navigateTo(QStringLiteral("LanSetupPowerOn"));
}
