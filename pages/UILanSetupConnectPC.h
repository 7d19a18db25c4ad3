#pragma once

#include "app/AppPage.h"

// Asks the user to connect the PC to the router by a cable.
class UILanSetupConnectPC : public AppPage
{
    Q_OBJECT
public:
    UILanSetupConnectPC() = default;

    void onLoad(const QVariantMap &params) override;

private slots:
    void onNextButtonClicked();
};
