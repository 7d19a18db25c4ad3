/*
 * Asks what to do after the configured router was not found. Yes goes through the power guide and
 * back to the search, no starts the setup of a new router.
 */
#include "pages/UIRouterDetectResult.h"

#include "pages/PageShared.h"

#include "app/AppService.h"

#include <QAbstractButton>

void UIRouterDetectResult::onLoad(const QVariantMap &params)
{
    Q_UNUSED(params);
    m_promptLabel = findChild<QLabel *>(QStringLiteral("promptLabel"));
    if (auto *yes = findChild<QAbstractButton *>(QStringLiteral("yesButton")))
        connect(yes, &QAbstractButton::clicked, this, &UIRouterDetectResult::onYesButtonClicked);
    if (auto *no = findChild<QAbstractButton *>(QStringLiteral("noButton")))
        connect(no, &QAbstractButton::clicked, this, &UIRouterDetectResult::onNoButtonClicked);
}

void UIRouterDetectResult::onRetranslate()
{
    // The WiFi name comes from the router and the prompt is rich text.
    if (m_promptLabel)
        setPromptWithName(m_promptLabel, service()->text(110216), params().value(QStringLiteral("ssid")).toString());
}

void UIRouterDetectResult::onYesButtonClicked()
{
    // The power guide only tests that "stage2" is present and then takes the MAC from g_routerMac,
    // so the key matters and its value does not.
    service()->navigateTo(QStringLiteral("RouterPowerGuide1"), {{QStringLiteral("stage2"), g_routerMac}});
}

void UIRouterDetectResult::onNoButtonClicked()
{
    service()->navigateTo(QStringLiteral("RouterSetupWelcome"), {{QStringLiteral("mode"), 1}});
}
