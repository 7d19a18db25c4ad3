#pragma once

#include "app/AppPage.h"

#include <QPointer>
#include <QTimer>

class AsyncOp;

// Writes the gathered WAN settings into the router, closes its
// configuration session, restarts it, finds it again and checks the
// internet.
class UIWanSave : public AppPage
{
    Q_OBJECT
public:
    void onLoad(const QVariantMap &params) override;
    void onUnload() override;

private slots:
    void onSaveFinished();
    void onConfigFinished();
    void onReconnectFinished();
    void onCheckInternetFinished();
    void onTimeout1();
    void onRestartRouterFinished();
    void onTimeout2();

private:
    void callHelp(int failure);

    QPointer<AsyncOp> m_op;
    QTimer m_delayTimer;
};
