// Shared pieces of the SOAP client tests: the simulator in its own thread,
// one SoapCore, the log lines written meanwhile, and bounded waits.
#pragma once

#include <AsyncOp.h>
#include <Logger.h>
#include <RouterSim.h>
#include <SoapCore.h>
#include <SoapCoreImpl.h>

#include <LogCapture.h>

#include <standin/machine.h>

#include <QSignalSpy>
#include <QStringList>
#include <QTest>

#include <climits>
#include <memory>

// Waits for the operation's finished() within the bound; its status, or
// INT_MIN when it did not finish.
inline int waitStatus(AsyncOp *op, int ms = 10000)
{
    if (!op)
        return INT_MIN;
    if (!op->isFinished()) {
        QSignalSpy spy(op, &AsyncOp::finished);
        spy.wait(ms);
    }
    return op->isFinished() ? op->status() : INT_MIN;
}

// A request of the client and its finished operation, deleted afterwards.
struct Outcome
{
    int status = INT_MIN;
    QVariantMap values;
};

inline Outcome runOp(AsyncOp *op, int ms = 10000)
{
    Outcome o;
    o.status = waitStatus(op, ms);
    if (op) {
        o.values = op->values();
        delete op;
    }
    return o;
}

struct SoapRig
{
    Logger logger; // lines go to the debugger output, which LogCapture reads
    LogCapture log;
    RouterSim sim;
    SoapCore core;
    QString router;

    explicit SoapRig(const QJsonObject &config = QJsonObject()) : router(sim.addRouter(config))
    {
        core.setHost(router);
    }

    Outcome call(const QString &ns, const QString &action, const QStringList &names = {},
                 const QStringList &values = {})
    {
        return runOp(core.invoke(ns, action, names, values));
    }
    RouterSimRequest last() const
    {
        const QList<RouterSimRequest> r = sim.requests();
        return r.isEmpty() ? RouterSimRequest() : r.last();
    }
};
