/*
 * Declares a page that mirrors service values in labels and runs one router operation at a time
 * from its test buttons.
 */
#pragma once

#include "app/AppPage.h"

#include <QPointer>

class AsyncOp;
class QLabel;

// The developer's status and test page.
class UITestMain : public AppPage
{
    Q_OBJECT
public:
    UITestMain() = default;

    void onLoad(const QVariantMap &params) override;
    void onUnload() override;
    void onRetranslate() override;

signals:
    void closeButtonClicked();

private slots:
    void updateSpeed();
    void updateTime();
    void updateName();
    void updateSecurity();
    void onTestButton1Clicked();
    void onTestButton2Clicked();
    void onTestButton3Clicked();
    void onChangePasswordFinished();

private:
    QPointer<QLabel> m_speedLabel;
    QPointer<QLabel> m_wifiNameLabel;
    QPointer<QLabel> m_wifiSecurityLabel;
    QPointer<QLabel> m_uptimeLabel;
    // Set while the password change is pending; it also blocks a second start.
    QPointer<AsyncOp> m_op;
};
