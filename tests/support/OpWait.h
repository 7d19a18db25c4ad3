// The bounded wait every operation test uses.
#pragma once

#include "base/AsyncOp.h"

#include <QSignalSpy>

#include <climits>

// Waits for the operation's finished() within the bound; its status, or
// INT_MIN when it did not finish.
inline int waitStatus(AsyncOp *op, int ms = 20000)
{
    if (!op)
        return INT_MIN;
    if (!op->isFinished()) {
        QSignalSpy spy(op, &AsyncOp::finished);
        spy.wait(ms);
    }
    return op->isFinished() ? op->status() : INT_MIN;
}
