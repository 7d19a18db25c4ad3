/*
 * Shows one prompt on the first visit and another once the retry count is not zero. Next goes on
 * with the same parameters this page was opened with.
 */
#include "pages/UIWlanRadioGuide.h"

#include "pages/GuideNext.h"

#include "app/AppService.h"

#include <QAbstractButton>

void UIWlanRadioGuide::onLoad(const QVariantMap &params)
{
    if (auto *next = findChild<QAbstractButton *>(QStringLiteral("nextButton")))
        connect(next, &QAbstractButton::clicked, this, &UIWlanRadioGuide::onNextButtonClicked);
    m_promptLabel = findChild<QLabel *>(QStringLiteral("promptLabel"));
    bool ok = false;
    // A missing or non-numeric count ends up as 0 and so picks text 110100; a count of 2 picks
    // 110101.
    m_retryCount = params.value(QStringLiteral("retryCount")).toInt(&ok);
    if (!ok)
        m_retryCount = 0;
}

void UIWlanRadioGuide::onRetranslate()
{
    if (m_promptLabel)
        m_promptLabel->setText(service()->text(m_retryCount == 0 ? 110100 : 110101));
}

void UIWlanRadioGuide::onNextButtonClicked()
{
    goOnByParams(service(), params());
}
