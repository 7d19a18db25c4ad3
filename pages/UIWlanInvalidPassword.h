#pragma once

#include "app/AppPage.h"

#include <QAbstractButton>
#include <QPointer>

// The WiFi password breaks the rule: back to the form.
class UIWlanInvalidPassword : public AppPage
{
    Q_OBJECT
public:
    void onLoad(const QVariantMap &params) override;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private slots:
    void onOkButtonClicked();

private:
    QPointer<QAbstractButton> m_okButton;
};
