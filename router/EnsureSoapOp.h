#pragma once

#include "router/RouterOp.h"

#include <QTimer>

// Waits until the router's SOAP service answers at all.
class EnsureSoapOp : public RouterOp
{
    Q_OBJECT
public:
    EnsureSoapOp(BeanImpl *owner, int retryDelayMs, int maxRetries);

protected:
    void doAbort() override;

private slots:
    void restart();
    void onSoapFinished();
    void onTimeout();

private:
    // The container's factory makes the first request.
    friend class BeanImpl;

    int m_retryDelayMs;
    int m_maxRetries;
    int m_retryCount;
    QTimer m_retryTimer;
};
