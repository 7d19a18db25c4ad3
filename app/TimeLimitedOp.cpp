/*
 * Races an operation against a single-shot timer: the first to end stops the other and sets the
 * value "timeout", then the wrapper finishes.
 */
#include "app/TimeLimitedOp.h"

#include "base/TimeScale.h"

TimeLimitedOp::TimeLimitedOp(AsyncOp *op, int msec) : AsyncOp(nullptr), m_op(op)
{
    connect(&m_timer, &QTimer::timeout, this, &TimeLimitedOp::onTimeout);
    m_timer.setSingleShot(true);
    m_timer.start(TimeScale::ms(msec));
    if (op)
        connect(op, &AsyncOp::finished, this, &TimeLimitedOp::onOpFinished);
}

TimeLimitedOp::~TimeLimitedOp()
{
    if (m_op) {
        m_op->abort();
        delete m_op.data();
    }
}

void TimeLimitedOp::onTimeout()
{
    // The wrapped operation stays with the wrapper until it is deleted.
    if (m_op)
        m_op->abort();
    setValue("timeout", true);
    notifyFinished(StatusOk);
}

void TimeLimitedOp::onOpFinished()
{
    m_timer.stop();
    AsyncOp *op = m_op;
    // Cleared so that the destructor leaves the deletion to deleteLater().
    m_op = nullptr;
    if (!op)
        return;
    op->deleteLater();
    copyValues(op);
    // Set after copyValues(), which replaces the whole map.
    setValue("timeout", false);
    notifyFinished(op->status());
}
