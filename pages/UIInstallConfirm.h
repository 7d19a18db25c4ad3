#pragma once

#include "app/AppPage.h"

#include <QLabel>
#include <QPointer>

// Asks, over the main status frame, whether to replace the current router.
class UIInstallConfirm : public AppPage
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
