#pragma once

#include "app/AppPage.h"

#include <QLabel>
#include <QPointer>

// The configured router was not found: look again after a power guide, or
// set up a new one.
class UIRouterDetectResult : public AppPage
{
    Q_OBJECT
public:
    void onLoad(const QVariantMap &params) override;
    void onRetranslate() override;

private slots:
    void onYesButtonClicked();
    void onNoButtonClicked();

private:
    QPointer<QLabel> m_promptLabel;
};
