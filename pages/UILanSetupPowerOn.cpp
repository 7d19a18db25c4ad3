/*
 * Next opens RouterSetupDetect with the action connectLan, the same target and parameter as in
 * UILanSetupConnectPC, so both pages lead to the same step.
 */
#include "pages/UILanSetupPowerOn.h"

#include "app/AppService.h"

#include <QAbstractButton>

void UILanSetupPowerOn::onLoad(const QVariantMap &)
{
    if (auto *next = findChild<QAbstractButton *>(QStringLiteral("nextButton")))
        connect(next, &QAbstractButton::clicked, this, &UILanSetupPowerOn::onNextButtonClicked);
}

void UILanSetupPowerOn::onNextButtonClicked()
{
    service()->navigateTo(QStringLiteral("RouterSetupDetect"),
                          {{QStringLiteral("action"), QStringLiteral("connectLan")}});
}
