#pragma once

#include "app/AppPage.h"

// Asks the user to plug in the WAN cable, then detects again.
class UIRouterWanGuide2 : public AppPage
{
    Q_OBJECT
public:
    void onLoad(const QVariantMap &params) override;

private slots:
    void onNextButtonClicked();
};
