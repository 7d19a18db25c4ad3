/*
 * Shows the closing prompt with the WiFi name and, on OK, leaves the setup for normal operation.
 */
#include "pages/UIRouterSetupComplete.h"

#include "pages/PageShared.h"

#include "app/AppService.h"

#include <QAbstractButton>

namespace {
const int kCompletePromptId = 130012;
} // namespace

void UIRouterSetupComplete::onLoad(const QVariantMap &params)
{
    Q_UNUSED(params);
    if (auto *ok = findChild<QAbstractButton *>(QStringLiteral("okButton")))
        connect(ok, &QAbstractButton::clicked, this, &UIRouterSetupComplete::onOkButtonClicked);
    // May be null if the form has no such label; onRetranslate() checks for that.
    m_promptLabel = findChild<QLabel *>(QStringLiteral("promptLabel"));
}

void UIRouterSetupComplete::onRetranslate()
{
    // The WiFi name comes from the router and the prompt is rich text.
    if (m_promptLabel)
        setPromptWithName(m_promptLabel, service()->text(kCompletePromptId), service()->wifiName());
}

void UIRouterSetupComplete::onOkButtonClicked()
{
    // User mode is begun before the page closes, the same order as in UIRouterDetect.
    service()->beginUserMode();
    service()->closePage();
}
