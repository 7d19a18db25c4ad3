#pragma once

#include "app/AppPage.h"

#include <QLabel>
#include <QPointer>

// Asks the user to switch the PC's WLAN radio on.
class UIWlanRadioGuide : public AppPage
{
    Q_OBJECT
public:
    UIWlanRadioGuide() = default;

    void onLoad(const QVariantMap &params) override;
    void onRetranslate() override;

private slots:
    void onNextButtonClicked();

private:
    QPointer<QLabel> m_promptLabel;
    int m_retryCount = 0;
};
