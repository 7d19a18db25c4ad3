#pragma once

#include "app/AppPage.h"

// Asks the user to reset the router to factory settings.
class UIRouterPowerGuide2 : public AppPage
{
    Q_OBJECT
public:
    UIRouterPowerGuide2() = default;

    void onLoad(const QVariantMap &params) override;

private slots:
    void onNextButtonClicked();
};
