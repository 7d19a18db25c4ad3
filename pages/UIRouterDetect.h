#pragma once

#include "app/AppPage.h"

#include <QLabel>
#include <QPointer>

class AsyncOp;

// The start-up check of the configured router: discovery by MAC, then a
// reconnection with its profile, then the profile written again.
class UIRouterDetect : public AppPage
{
    Q_OBJECT
public:
    void onLoad(const QVariantMap &params) override;
    void onUnload() override;
    void onRetranslate() override;

private slots:
    void onDiscoveryFinished();
    void onReconnectFinished();
    void onCreateProfileFinished();

private:
    QString mac() const;
    void startDiscovery(int maxRetries);
    void applyRouterEntry(AsyncOp *op, bool takeName);
    void routerFound();
    void askUser();

    QPointer<AsyncOp> m_op;
    QPointer<QLabel> m_promptLabel;
    bool m_profileWritten = false; // the missing profile was written once
};
