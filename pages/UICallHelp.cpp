/*
 * Ends the wizard with two presses of one button: the first changes the prompt and the button's
 * text, the second quits. m_secondStage holds the stage and onRetranslate draws from it, so a
 * repeated call keeps the right texts.
 */
#include "pages/UICallHelp.h"

#include "app/AppService.h"

namespace {
const int kResetPromptId = 110223;
const int kConfirmQuitId = 110018;
} // namespace

void UICallHelp::onLoad(const QVariantMap &params)
{
    Q_UNUSED(params);
    m_secondStage = false;
    // The half-set-up router is forgotten, in the file too.
    service()->setConfig(QStringLiteral("WlanProfileName"), QString());
    service()->setConfig(QStringLiteral("RouterMac"), QString());

    m_quitButton = findChild<QAbstractButton *>(QStringLiteral("quitButton"));
    m_promptLabel = findChild<QLabel *>(QStringLiteral("promptLabel"));
    if (m_quitButton)
        connect(m_quitButton, &QAbstractButton::clicked, this, &UICallHelp::onQuitButtonClicked);
}

void UICallHelp::onRetranslate()
{
    // Returns early, or the opener's textId would put the first prompt back.
    if (m_secondStage) {
        if (m_promptLabel)
            m_promptLabel->setText(service()->text(kResetPromptId));
        if (m_quitButton)
            m_quitButton->setText(service()->text(kConfirmQuitId));
        return;
    }
    // Without textId the label keeps the text it already has.
    const QString key = QStringLiteral("textId");
    if (params().contains(key) && m_promptLabel)
        m_promptLabel->setText(service()->text(params().value(key).toInt()));
}

void UICallHelp::onQuitButtonClicked()
{
    if (!m_secondStage) {
        m_secondStage = true;
        onRetranslate();
        return;
    }
    service()->quit();
}
