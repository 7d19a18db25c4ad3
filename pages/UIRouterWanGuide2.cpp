/*
 * Its Next button reopens the detection page with stage 2, so another Down answer there leads to
 * help and not to a guide.
 */
#include "pages/UIRouterWanGuide2.h"

#include "app/AppService.h"

#include <QAbstractButton>

void UIRouterWanGuide2::onLoad(const QVariantMap &params)
{
    Q_UNUSED(params);
    if (auto *next = findChild<QAbstractButton *>(QStringLiteral("nextButton")))
        connect(next, &QAbstractButton::clicked, this, &UIRouterWanGuide2::onNextButtonClicked);
}

void UIRouterWanGuide2::onNextButtonClicked()
{
    service()->navigateTo(QStringLiteral("RouterWanDetect"), {{QStringLiteral("routerWanGuide"), 2}});
}
