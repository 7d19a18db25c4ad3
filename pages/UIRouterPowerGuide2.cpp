/*
 * Returns from the guide to the setup search with a power count of 2, at which an empty search
 * result leads to the LAN guide.
 */
#include "pages/UIRouterPowerGuide2.h"

#include "app/AppService.h"

#include <QAbstractButton>

void UIRouterPowerGuide2::onLoad(const QVariantMap &)
{
    if (auto *next = findChild<QAbstractButton *>(QStringLiteral("nextButton")))
        connect(next, &QAbstractButton::clicked, this, &UIRouterPowerGuide2::onNextButtonClicked);
}

void UIRouterPowerGuide2::onNextButtonClicked()
{
    service()->navigateTo(QStringLiteral("RouterSetupDetect"), {{QStringLiteral("powerRetryCount"), 2}});
}
