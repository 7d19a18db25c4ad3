#pragma once

#include "app/AppPage.h"

// The PC is online: set a WiFi password now, or later.
class UIWlanSetupGuide : public AppPage
{
    Q_OBJECT
public:
    void onLoad(const QVariantMap &params) override;

private slots:
    void onNowButtonClicked();
    void onLaterButtonClicked();
};
