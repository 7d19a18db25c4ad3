#pragma once

#include "app/AppPage.h"

// Asks the user to plug the cable's other end into the router. Never registered.
class UILanSetupConnectRouter : public AppPage
{
    Q_OBJECT
public:
    UILanSetupConnectRouter() = default;

    void onLoad(const QVariantMap &params) override;

private slots:
    void onNextButtonClicked();
};
