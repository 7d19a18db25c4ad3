#pragma once

#include "app/AppPage.h"

// Asks the user to power the router on and wait for a LAN light. Never registered.
class UILanSetupPowerOn : public AppPage
{
    Q_OBJECT
public:
    UILanSetupPowerOn() = default;

    void onLoad(const QVariantMap &params) override;

private slots:
    void onNextButtonClicked();
};
