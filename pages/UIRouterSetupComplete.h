#pragma once

#include "app/AppPage.h"

#include <QLabel>
#include <QPointer>

// The end of the setup: names the router's WiFi and begins normal
// operation.
class UIRouterSetupComplete : public AppPage
{
    Q_OBJECT
public:
    void onLoad(const QVariantMap &params) override;
    void onRetranslate() override;

private slots:
    void onOkButtonClicked();

private:
    QPointer<QLabel> m_promptLabel;
};
