/*
 * Binds the two answers at start-up: yes opens the setup welcome page, no opens the purchase page.
 * A button missing from the form is left unconnected.
 */
#include "pages/UINewRouterConfirm.h"

#include "app/AppService.h"

#include <QAbstractButton>

void UINewRouterConfirm::onLoad(const QVariantMap &params)
{
    Q_UNUSED(params);
    if (auto *yes = findChild<QAbstractButton *>(QStringLiteral("yesButton")))
        connect(yes, &QAbstractButton::clicked, this, &UINewRouterConfirm::onYesButtonClicked);
    if (auto *no = findChild<QAbstractButton *>(QStringLiteral("noButton")))
        connect(no, &QAbstractButton::clicked, this, &UINewRouterConfirm::onNoButtonClicked);
}

void UINewRouterConfirm::onYesButtonClicked()
{
    // Entered at start-up: the welcome page offers no way back.
    service()->navigateTo(QStringLiteral("RouterSetupWelcome"), {{QStringLiteral("mode"), 1}});
}

void UINewRouterConfirm::onNoButtonClicked()
{
    // No parameters are passed, as UIPurchaseInfo ignores the ones it gets.
    service()->navigateTo(QStringLiteral("PurchaseInfo"));
}
