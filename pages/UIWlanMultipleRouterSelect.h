#pragma once

#include "app/AppPage.h"

// Several new routers were found: one button per access point, by MAC.
class UIWlanMultipleRouterSelect : public AppPage
{
    Q_OBJECT
public:
    void onLoad(const QVariantMap &params) override;

private slots:
    void onNextButtonClicked();
};
