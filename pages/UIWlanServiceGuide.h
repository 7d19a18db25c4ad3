#pragma once

#include "app/AppPage.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>

class AsyncOp;

// Tells the user that the WLAN service is stopped; Next starts it (through
// the elevation prompt where needed) and then goes back to the opener.
class UIWlanServiceGuide : public AppPage
{
    Q_OBJECT
public:
    UIWlanServiceGuide() = default;

    void onLoad(const QVariantMap &params) override;
    void onUnload() override;
    void onRetranslate() override;

private slots:
    void onNextButtonClicked();
    void onStartWlanServiceFinished();

private:
    QPointer<QLabel> m_promptLabel;
    QPointer<QAbstractButton> m_nextButton;
    QPointer<AsyncOp> m_op;
};
