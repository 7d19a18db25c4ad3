/*
 * Shows the text whose number the opener passed as stringId, and closes on OK. Loading only finds
 * the label and connects the button; onRetranslate fills in the text from the page's parameters.
 */
#include "pages/UIAppMessage.h"

#include "app/AppService.h"

#include <QAbstractButton>

void UIAppMessage::onLoad(const QVariantMap &params)
{
    Q_UNUSED(params);
    m_promptLabel = findChild<QLabel *>(QStringLiteral("promptLabel"));
    if (auto *ok = findChild<QAbstractButton *>(QStringLiteral("okButton")))
        connect(ok, &QAbstractButton::clicked, this, &UIAppMessage::onOkButtonClicked);
}

void UIAppMessage::onRetranslate()
{
    // An id without text shows an empty prompt.
    if (m_promptLabel)
        m_promptLabel->setText(service()->text(params().value(QStringLiteral("stringId")).toInt()));
}

void UIAppMessage::onOkButtonClicked()
{
    service()->closePage();
}
