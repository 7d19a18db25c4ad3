/*
 * Its Next button reopens the detection page with stage 1, so another Down answer there leads to
 * the second guide instead of this one.
 */
#include "pages/UIRouterWanGuide1.h"

#include "app/AppService.h"

#include <QAbstractButton>

void UIRouterWanGuide1::onLoad(const QVariantMap &params)
{
    Q_UNUSED(params);
    if (auto *next = findChild<QAbstractButton *>(QStringLiteral("nextButton")))
        connect(next, &QAbstractButton::clicked, this, &UIRouterWanGuide1::onNextButtonClicked);
}

void UIRouterWanGuide1::onNextButtonClicked()
{
    service()->navigateTo(QStringLiteral("RouterWanDetect"), {{QStringLiteral("routerWanGuide"), 1}});
}
