/*
 * Takes the dial-up account and password in two steps and passes them to the saving page. The
 * first click on Next locks the fields and asks the user to check them; a click in the confirm
 * state sends them on. m_promptId is both the text shown and the record of the current step, so
 * changing it changes what Next does.
 */
#include "pages/UIWanDial.h"

#include "app/AppService.h"

namespace {
const int kEntryPromptId = 130001;
const int kConfirmPromptId = 130006;
} // namespace

void UIWanDial::onLoad(const QVariantMap &params)
{
    Q_UNUSED(params);
    m_accountEdit = findChild<QLineEdit *>(QStringLiteral("accountEdit"));
    m_passwordEdit = findChild<QLineEdit *>(QStringLiteral("passwordEdit"));
    m_nextButton = findChild<QAbstractButton *>(QStringLiteral("nextButton"));
    m_editButton = findChild<QAbstractButton *>(QStringLiteral("editButton"));
    m_promptLabel = findChild<QLabel *>(QStringLiteral("promptLabel"));
    if (m_nextButton) {
        connect(m_nextButton, &QAbstractButton::clicked, this, &UIWanDial::onNextButtonClicked);
        m_nextButton->setEnabled(false);
    }
    if (m_editButton)
        connect(m_editButton, &QAbstractButton::clicked, this, &UIWanDial::onEditButtonClicked);
    for (QLineEdit *edit : {m_accountEdit.data(), m_passwordEdit.data()})
        if (edit)
            connect(edit, &QLineEdit::textEdited, this, &UIWanDial::updateUIState);
    // Queued so that the focus is set from the event loop, after loading has returned.
    if (m_accountEdit)
        QMetaObject::invokeMethod(m_accountEdit, "setFocus", Qt::QueuedConnection);
    m_promptId = kEntryPromptId;
}

void UIWanDial::onRetranslate()
{
    if (m_promptLabel)
        m_promptLabel->setText(service()->text(m_promptId));
}

void UIWanDial::updateUIState()
{
    if (!m_nextButton)
        return;
    // A missing field counts as unfilled, and text isn't trimmed, so a single space is enough.
    const bool filled = m_accountEdit && !m_accountEdit->text().isEmpty() && m_passwordEdit
                        && !m_passwordEdit->text().isEmpty();
    m_nextButton->setEnabled(filled);
}

void UIWanDial::onNextButtonClicked()
{
    if (m_promptId == kEntryPromptId) {
        m_promptId = kConfirmPromptId;
        if (m_accountEdit)
            m_accountEdit->setEnabled(false);
        if (m_passwordEdit)
            m_passwordEdit->setEnabled(false);
        if (m_editButton)
            m_editButton->show();
        onRetranslate();
        return;
    }
    // WanSave hands this map on to the router call as it is, so the keys must keep these names.
    QVariantMap settings;
    settings.insert(QStringLiteral("ConnectionType"), QStringLiteral("pppoe"));
    settings.insert(QStringLiteral("ISPLoginname"), m_accountEdit ? m_accountEdit->text() : QString());
    settings.insert(QStringLiteral("ISPPassword"), m_passwordEdit ? m_passwordEdit->text() : QString());
    service()->navigateTo(QStringLiteral("WanSave"), settings);
}

void UIWanDial::onEditButtonClicked()
{
    if (m_accountEdit)
        m_accountEdit->setEnabled(true);
    if (m_passwordEdit)
        m_passwordEdit->setEnabled(true);
    if (m_editButton)
        m_editButton->hide();
    // Focus comes after enabling, since a disabled field can't take it.
    if (m_accountEdit)
        m_accountEdit->setFocus();
}
