#pragma once

#include "app/AppPage.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

// The dial-up account form, with a step that asks the user to check it.
class UIWanDial : public AppPage
{
    Q_OBJECT
public:
    void onLoad(const QVariantMap &params) override;
    void onRetranslate() override;

private slots:
    void onNextButtonClicked();
    void onEditButtonClicked();
    void updateUIState();

private:
    QPointer<QLineEdit> m_accountEdit;
    QPointer<QLineEdit> m_passwordEdit;
    QPointer<QAbstractButton> m_nextButton;
    QPointer<QAbstractButton> m_editButton;
    QPointer<QLabel> m_promptLabel;
    int m_promptId = 130001;
};
