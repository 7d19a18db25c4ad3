#pragma once

#include "app/AppPage.h"

// Manual choice of the internet type.
class UIWanSelect : public AppPage
{
    Q_OBJECT
public:
    void onLoad(const QVariantMap &params) override;

private slots:
    void onDhcpButtonClicked();
    void onStaticButtonClicked();
    void onDialButtonClicked();
};
