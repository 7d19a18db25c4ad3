#pragma once

#include "app/AppPage.h"

#include <QLabel>
#include <QPointer>

// A message with an OK button that closes it.
class UIAppMessage : public AppPage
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
