#pragma once

#include "app/AppPage.h"

#include <QPointer>

class AsyncOp;

// Protects the router's WiFi with the chosen password, rebuilds the PC's
// WLAN profile and finds the router again.
class UIRouterWlanSave : public AppPage
{
    Q_OBJECT
public:
    void onLoad(const QVariantMap &params) override;
    void onUnload() override;

private slots:
    void onChangeWifiFinished();
    void onSaveProfileFinished();
    void onReconnectFinished();

private:
    void callHelp(const QString &line);

    QPointer<AsyncOp> m_op;
};
