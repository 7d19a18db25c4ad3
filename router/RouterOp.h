#pragma once

#include "base/AsyncOp.h"

#include <QPointer>
#include <QString>
#include <QVariantMap>

class BeanImpl;
class SoapCore;
class System;

// What every router operation shares: the container that made it, the one
// sub-operation in flight, the opening of each completion slot and the two
// ResponseCode tests. A derived operation adds its steps as private slots.
class RouterOp : public AsyncOp
{
    Q_OBJECT
public:
    explicit RouterOp(BeanImpl *owner);
    // Aborts a live sub-operation and deletes it at once.
    ~RouterOp() override;

    // The value "responseCode" of a finished SOAP request as an integer; 0
    // and *numeric false when it is missing or does not convert.
    static int responseCode(const AsyncOp *request, bool *numeric);

    // An explicit no from the router: an HTTP status of 400 or more, or a
    // ResponseCode of 400 or more. A lost link or a lower code is not one.
    static bool refused(const AsyncOp *request);

    // The router the caller asked for in a discovery result ("fullList" at
    // "matchIndex"); false, and nothing written, when the index does not
    // point into the list.
    static bool matchedRouter(const QVariantMap &discoveryValues, QVariantMap *router = nullptr);

protected:
    void doAbort() override;

    SoapCore *soapCore() const;
    System *system() const;
    // The two ends of a configuration session on the router, sent as they
    // are (the caller chooses the wrap mode).
    AsyncOp *beginConfiguration();
    AsyncOp *endConfiguration(const QString &newStatus);

    // Makes op the sub-operation in flight, reported to the step's slot.
    template <typename Op>
    void await(AsyncOp *op, void (Op::*slot)())
    {
        m_child = op;
        if (op)
            connect(op, &AsyncOp::finished, static_cast<Op *>(this), slot);
    }

    // Takes the finished sub-operation out of m_child and schedules its
    // deletion; it stays readable until the slot returns.
    AsyncOp *releaseChild();
    // Aborts the sub-operation in flight and deletes it at once; for a step
    // given up on, whose finished() must not reach a slot any more.
    void dropChild();
    // The opening of a completion slot: releaseChild(), then null when this
    // operation or the sub-operation was aborted, so the slot returns.
    AsyncOp *completed();
    // A failed sub-operation finishes this one with the same status, or
    // with the given one; true when it did.
    bool passOn(const AsyncOp *op);
    bool passOn(const AsyncOp *op, int status);
    // ResponseCode tests; each finishes with StatusFailed and returns false
    // when the answer does not pass.
    bool zeroTest(const AsyncOp *op);
    bool numericTest(const AsyncOp *op);
    // The request's "response" map must be there.
    bool responseTest(const AsyncOp *op);
    // Counts one more retry; false, and finished with StatusFailed, when
    // maxRetries are used up. The caller starts its delay on true.
    bool nextRetry(int *retryCount, int maxRetries, int retryDelayMs);

    BeanImpl *m_owner;
    QPointer<AsyncOp> m_child;
};
