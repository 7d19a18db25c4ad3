/*
 * Shows a notice whose OK button leads back to the security form, and lets Escape and Return act
 * as that button.
 */
#include "pages/UIWlanInvalidPassword.h"

#include "app/AppService.h"

#include <QKeyEvent>

void UIWlanInvalidPassword::onLoad(const QVariantMap &params)
{
    Q_UNUSED(params);
    m_okButton = findChild<QAbstractButton *>(QStringLiteral("okButton"));
    if (m_okButton)
        connect(m_okButton, &QAbstractButton::clicked, this, &UIWlanInvalidPassword::onOkButtonClicked);
}

void UIWlanInvalidPassword::onOkButtonClicked()
{
    service()->navigateTo(QStringLiteral("RouterWlanSecurity"));
}

void UIWlanInvalidPassword::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return) {
        // Going through click() keeps a single way out, and a disabled button ignores the key too.
        if (m_okButton)
            m_okButton->click();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
