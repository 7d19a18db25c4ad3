/*
 * Turns a click on one of three buttons into a page change. The DHCP choice needs no further input
 * and goes straight to the saving page, while the static and dial choices each open a page of
 * their own first.
 */
#include "pages/UIWanSelect.h"

#include "app/AppService.h"

#include <QAbstractButton>

void UIWanSelect::onLoad(const QVariantMap &params)
{
    Q_UNUSED(params);
    // A button that the page lacks is skipped, and the others still work.
    if (auto *button = findChild<QAbstractButton *>(QStringLiteral("dhcpButton")))
        connect(button, &QAbstractButton::clicked, this, &UIWanSelect::onDhcpButtonClicked);
    if (auto *button = findChild<QAbstractButton *>(QStringLiteral("staticButton")))
        connect(button, &QAbstractButton::clicked, this, &UIWanSelect::onStaticButtonClicked);
    if (auto *button = findChild<QAbstractButton *>(QStringLiteral("dialButton")))
        connect(button, &QAbstractButton::clicked, this, &UIWanSelect::onDialButtonClicked);
}

void UIWanSelect::onDhcpButtonClicked()
{
    service()->navigateTo(QStringLiteral("WanSave"),
                          {{QStringLiteral("ConnectionType"), QStringLiteral("dhcp")}});
}

void UIWanSelect::onStaticButtonClicked()
{
    service()->navigateTo(QStringLiteral("WanStatic"));
}

void UIWanSelect::onDialButtonClicked()
{
    service()->navigateTo(QStringLiteral("WanDial"));
}
