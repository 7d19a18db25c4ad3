#pragma once

#include "app/AppPage.h"

#include <QPointer>
#include <QTimer>

class AsyncOp;

// Opens the router's configuration session and asks the router how it
// reaches the internet; leads on by the answer.
class UIRouterWanDetect : public AppPage
{
    Q_OBJECT
public:
    void onLoad(const QVariantMap &params) override;
    void onUnload() override;
    void setSmartDetection();

private slots:
    void onConfigStarted();
    void onSmartDetectionFinished();
    void onSmartDetectionTimeout();

private:
    QPointer<AsyncOp> m_op;
    int m_guideStage = 0;
    int m_retryCount = 0;
    QTimer m_detectionTimer;
};
