/*
 * Collects a WiFi password typed twice and hands it to the saving page. Editing either field
 * compares the two and switches OK on or off; the password rules are checked only when OK is
 * clicked. Back depends on how the page was opened: it closes a popup, otherwise it returns to the
 * setup guide.
 */
#include "pages/UIRouterWlanSecurity.h"

#include "app/AppService.h"

#include <QKeyEvent>

void UIRouterWlanSecurity::onLoad(const QVariantMap &params)
{
    Q_UNUSED(params);
    m_okButton = findChild<QAbstractButton *>(QStringLiteral("okButton"));
    m_backButton = findChild<QAbstractButton *>(QStringLiteral("backButton"));
    m_passwordEdit1 = findChild<QLineEdit *>(QStringLiteral("passwordEdit1"));
    m_passwordEdit2 = findChild<QLineEdit *>(QStringLiteral("passwordEdit2"));
    if (m_okButton)
        connect(m_okButton, &QAbstractButton::clicked, this, &UIRouterWlanSecurity::onOkButtonClicked);
    if (m_backButton)
        connect(m_backButton, &QAbstractButton::clicked, this, &UIRouterWlanSecurity::onBackButtonClicked);
    // textEdited reports the user's typing but not setText, so text set by code wouldn't refresh
    // the OK button.
    for (QLineEdit *edit : {m_passwordEdit1.data(), m_passwordEdit2.data()})
        if (edit)
            connect(edit, &QLineEdit::textEdited, this, &UIRouterWlanSecurity::updateUIState);
    if (m_okButton)
        m_okButton->setEnabled(false);
    // Queued: the focus only takes once the page is shown.
    if (m_passwordEdit1)
        QMetaObject::invokeMethod(m_passwordEdit1, "setFocus", Qt::QueuedConnection);
}

void UIRouterWlanSecurity::updateUIState()
{
    if (!m_okButton || !m_passwordEdit1 || !m_passwordEdit2)
        return;
    // Equality is the whole test, so two emptied fields enable OK too and the verdict is left to
    // isValidWifiPassword.
    m_okButton->setEnabled(m_passwordEdit1->text() == m_passwordEdit2->text());
}

void UIRouterWlanSecurity::onOkButtonClicked()
{
    const QString password = m_passwordEdit1 ? m_passwordEdit1->text() : QString();
    if (!service()->isValidWifiPassword(password)) {
        service()->navigateTo(QStringLiteral("WlanInvalidPassword"));
        return;
    }
    service()->navigateTo(QStringLiteral("RouterWlanSave"), {{QStringLiteral("wifiPassword"), password}});
}

void UIRouterWlanSecurity::onBackButtonClicked()
{
    const QVariant mode = params().value(QStringLiteral("popupMode"));
    // The mode has to be the string "1"; an integer 1 fails the type test and is treated as a
    // wizard visit.
    if (mode.typeId() == QMetaType::QString && mode.toString() == QLatin1String("1")) {
        service()->closePage();
        return;
    }
    service()->navigateTo(QStringLiteral("WlanSetupGuide"));
}

void UIRouterWlanSecurity::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        if (m_backButton)
            m_backButton->click();
        event->accept();
        return;
    case Qt::Key_Return:
        if (m_okButton && m_okButton->isEnabled())
            m_okButton->click();
        event->accept();
        return;
    default:
        // The QWidget handler ignores the event, so other keys travel on to the parent.
        QWidget::keyPressEvent(event);
    }
}
