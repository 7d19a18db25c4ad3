#pragma once

#include "app/AppPage.h"

// Asks the user to power the router on.
class UIRouterPowerGuide1 : public AppPage
{
    Q_OBJECT
public:
    UIRouterPowerGuide1() = default;

    void onLoad(const QVariantMap &params) override;

private slots:
    void onNextButtonClicked();
};
