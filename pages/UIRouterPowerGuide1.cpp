#include "pages/UIRouterPowerGuide1.h"

#include "pages/PageShared.h"

#include "app/AppService.h"

#include <QAbstractButton>

void UIRouterPowerGuide1::onLoad(const QVariantMap &)
{
    if (auto *next = findChild<QAbstractButton *>(QStringLiteral("nextButton")))
        connect(next, &QAbstractButton::clicked, this, &UIRouterPowerGuide1::onNextButtonClicked);
}

void UIRouterPowerGuide1::onNextButtonClicked()
{
    // Reached from the router check: back to it, for the router it was
    // looking for, whatever the parameter holds.
    if (params().contains(QStringLiteral("stage2"))) {
        service()->navigateTo(QStringLiteral("RouterDetect"), {{QStringLiteral("mac"), g_routerMac}});
        return;
    }
    service()->navigateTo(QStringLiteral("RouterSetupDetect"), {{QStringLiteral("powerRetryCount"), 1}});
}
