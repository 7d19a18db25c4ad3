#include "pages/UIInstallConfirm.h"

#include "pages/PageShared.h"

#include "app/AppService.h"

#include <QAbstractButton>

void UIInstallConfirm::onLoad(const QVariantMap &params)
{
    Q_UNUSED(params);
    m_promptLabel = findChild<QLabel *>(QStringLiteral("promptLabel"));
    if (auto *yes = findChild<QAbstractButton *>(QStringLiteral("yesButton")))
        connect(yes, &QAbstractButton::clicked, this, &UIInstallConfirm::onYesButtonClicked);
    if (auto *no = findChild<QAbstractButton *>(QStringLiteral("noButton")))
        connect(no, &QAbstractButton::clicked, this, &UIInstallConfirm::onNoButtonClicked);
}

void UIInstallConfirm::onRetranslate()
{
    // The WiFi name comes from the router and the prompt is rich text.
    if (m_promptLabel)
        setPromptWithName(m_promptLabel, service()->text(110220), service()->wifiName());
}

void UIInstallConfirm::onYesButtonClicked()
{
    // Without "mode" the welcome page shows Back.
    service()->navigateTo(QStringLiteral("RouterSetupWelcome"));
}

void UIInstallConfirm::onNoButtonClicked()
{
    service()->closePage();
}
