/*
 * Declares a form whose OK button follows the comparison of its two fields.
 */
#pragma once

#include "app/AppPage.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPointer>

// The WiFi password form: the password typed twice.
class UIRouterWlanSecurity : public AppPage
{
    Q_OBJECT
public:
    void onLoad(const QVariantMap &params) override;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private slots:
    void onOkButtonClicked();
    void onBackButtonClicked();
    // Runs on edits only, so onLoad sets the OK button's first state itself.
    void updateUIState();

private:
    QPointer<QAbstractButton> m_okButton;
    QPointer<QAbstractButton> m_backButton;
    QPointer<QLineEdit> m_passwordEdit1;
    QPointer<QLineEdit> m_passwordEdit2;
};
