#include "pages/UIWlanServiceGuide.h"

#include "pages/GuideNext.h"
#include "pages/PageShared.h"

#include "app/AppService.h"
#include "base/AsyncOp.h"
#include "platform/System.h"

void UIWlanServiceGuide::onLoad(const QVariantMap &)
{
    m_nextButton = findChild<QAbstractButton *>(QStringLiteral("nextButton"));
    if (m_nextButton)
        connect(m_nextButton, &QAbstractButton::clicked, this, &UIWlanServiceGuide::onNextButtonClicked);
    m_promptLabel = findChild<QLabel *>(QStringLiteral("promptLabel"));
}

void UIWlanServiceGuide::onUnload()
{
    dropPendingOp(m_op);
}

void UIWlanServiceGuide::onRetranslate()
{
    if (m_promptLabel)
        m_promptLabel->setText(service()->text(service()->system()->needsElevation() ? 110209 : 110208));
}

void UIWlanServiceGuide::onNextButtonClicked()
{
    // One start at a time: the button stays off until the page is replaced.
    if (m_nextButton)
        m_nextButton->setEnabled(false);
    if (m_op)
        return;
    m_op = service()->system()->startWlanService();
    connect(m_op, &AsyncOp::finished, this, &UIWlanServiceGuide::onStartWlanServiceFinished);
}

void UIWlanServiceGuide::onStartWlanServiceFinished()
{
    // Whatever came of the start, the next search tells whether the service runs.
    if (!takeFinishedOp(m_op))
        return;
    goOnByParams(service(), params());
}
