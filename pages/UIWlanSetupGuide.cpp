/*
 * Offers two ways on: one opens the WiFi security form, the other records the network as open and
 * goes to the completion page.
 */
#include "pages/UIWlanSetupGuide.h"

#include "app/AppService.h"

#include <QAbstractButton>

void UIWlanSetupGuide::onLoad(const QVariantMap &params)
{
    Q_UNUSED(params);
    if (auto *button = findChild<QAbstractButton *>(QStringLiteral("nowButton")))
        connect(button, &QAbstractButton::clicked, this, &UIWlanSetupGuide::onNowButtonClicked);
    if (auto *button = findChild<QAbstractButton *>(QStringLiteral("laterButton")))
        connect(button, &QAbstractButton::clicked, this, &UIWlanSetupGuide::onLaterButtonClicked);
}

void UIWlanSetupGuide::onNowButtonClicked()
{
    service()->navigateTo(QStringLiteral("RouterWlanSecurity"));
}

void UIWlanSetupGuide::onLaterButtonClicked()
{
    // The router keeps the open network the setup gave it.
    service()->setWifiSecurity(false);
    // Cleared along with the flag and before the page change, so that no earlier password is left
    // beside an open network.
    service()->setWifiPassword(QString());
    service()->navigateTo(QStringLiteral("RouterSetupComplete"));
}
