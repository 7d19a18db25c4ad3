// Shared pieces of the SOAP client tests: the simulator in its own thread,
// one SoapCore, the log lines written meanwhile, and bounded waits.
#pragma once

#include "base/AsyncOp.h"
#include "base/Logger.h"
#include "sim/lib/RouterSim.h"
#include "router/SoapCore.h"
#include "router/SoapCoreImpl.h"

#include "tests/support/LogCapture.h"
#include "tests/support/OpWait.h"

#include <standin/machine.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QStringList>
#include <QTcpSocket>
#include <QTest>

#include <climits>
#include <memory>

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

// Sends bytes as they are to address:port and returns what comes back
// until the peer closes (within the bound); empty when nothing does.
inline QByteArray sendRaw(const QString &address, int port, const QByteArray &bytes, int ms = 5000)
{
    QTcpSocket socket;
    socket.connectToHost(address, quint16(port));
    if (!socket.waitForConnected(ms))
        return QByteArray();
    socket.write(bytes);
    QByteArray reply;
    QElapsedTimer clock;
    clock.start();
    while (socket.state() == QAbstractSocket::ConnectedState && clock.elapsed() < ms) {
        socket.waitForReadyRead(int(qMax<qint64>(1, ms - clock.elapsed())));
        reply += socket.readAll();
    }
    return reply + socket.readAll();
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
