#pragma once

#include "base/AsyncOp.h"

#include <QPointer>
#include <QTimer>

// Wraps a started operation and finishes at the latest when the time limit
// strikes; the value "timeout" tells which came first.
class TimeLimitedOp : public AsyncOp
{
    Q_OBJECT
public:
    TimeLimitedOp(AsyncOp *op, int msec);
    ~TimeLimitedOp() override;

private slots:
    void onTimeout();
    void onOpFinished();

private:
    QPointer<AsyncOp> m_op;
    QTimer m_timer;
};
