/*
 * Next opens RouterSetupDetect with the action connectLan as its parameter. If the form has no
 * nextButton, nothing is connected and the page still loads.
 */
#include "pages/UILanSetupConnectPC.h"

#include "app/AppService.h"

#include <QAbstractButton>

void UILanSetupConnectPC::onLoad(const QVariantMap &)
{
    if (auto *next = findChild<QAbstractButton *>(QStringLiteral("nextButton")))
        connect(next, &QAbstractButton::clicked, this, &UILanSetupConnectPC::onNextButtonClicked);
}

void UILanSetupConnectPC::onNextButtonClicked()
{
    service()->navigateTo(QStringLiteral("RouterSetupDetect"),
                          {{QStringLiteral("action"), QStringLiteral("connectLan")}});
}
