#pragma once

#include "app/AppPage.h"

// "Install new router?" at start-up when no router is configured.
class UINewRouterConfirm : public AppPage
{
    Q_OBJECT
public:
    void onLoad(const QVariantMap &params) override;

private slots:
    void onYesButtonClicked();
    void onNoButtonClicked();
};
