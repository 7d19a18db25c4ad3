// Every router operation against every fault kind of the simulator: one row
// per (operation, fault). Each row gets a router of its own (so that the
// simulator's memory of requests left without reply cannot reach the next
// row), asserts the operation's status, that finished() comes at most once,
// and that nothing stays behind once it ended or was aborted: no connection
// with a request, no network reply, no sub-operation, no running timer, no
// later request. Each test executable runs the rows of a few operations.
#pragma once

#include "tests/support/RouterOpsKit.h"

#include "router/CheckRouterSoapOp.h"
#include "tests/support/ObjectCensus.h"
#include "base/TimeScale.h"

#include <QTest>

#include <climits>

namespace FaultTable {

using namespace RouterOpsKit;

enum class Op { Invoke, Ensure, Probe, Discovery, Reconnect, Internet, Restart, Password, Wan, Wifi };

// The status a cell expects when the operation never ends on its own.
const int kPending = INT_MIN;

inline const char *opName(Op op)
{
    switch (op) {
    case Op::Invoke: return "invoke";
    case Op::Ensure: return "readiness";
    case Op::Probe: return "probe";
    case Op::Discovery: return "discovery";
    case Op::Reconnect: return "reconnection";
    case Op::Internet: return "internet";
    case Op::Restart: return "restart";
    case Op::Password: return "password";
    case Op::Wan: return "wan";
    case Op::Wifi: return "wifi";
    }
    return "";
}

// The request of each operation that meets the fault: its last one, where
// the operation judges the answer or commits the change.
inline QString target(Op op)
{
    switch (op) {
    case Op::Invoke:
    case Op::Ensure: return QStringLiteral("DeviceInfo#GetInfo");
    case Op::Probe:
    case Op::Discovery:
    case Op::Reconnect: return QStringLiteral("DeviceInfo#GetSysUpTime");
    case Op::Internet: return QStringLiteral("*");
    case Op::Restart:
    case Op::Password:
    case Op::Wifi: return QStringLiteral("DeviceConfig#ConfigurationFinished");
    case Op::Wan: return QStringLiteral("WANIPConnection#SetConnectionType");
    }
    return QString();
}

// How a row sets the fault up.
enum class Setup { Fault, Down, RebootAtTarget };

struct Row
{
    const char *name;
    Setup setup;
    const char *kind; // the fault's kind (Setup::Fault)
    QJsonObject params;
    bool everyAction; // the fault meets every request, not only the target
    // Expected status per operation, in the order of Op.
    int status[10];
};

constexpr int P = kPending;

// invoke, readiness, probe, discovery, reconnection, internet, restart,
// password, wan, wifi
inline const QList<Row> &rows()
{
    static const QList<Row> r = {
        // Beyond every limit of the operations: the discovery pass's deadline
        // and the commit limit end theirs; the others wait until aborted.
        {"delay beyond the limit", Setup::Fault, "delay", {{"ms", 120000}}, false,
         {P, P, P, -1, -1, P, P, 0, P, 0}},
        {"hang after the headers", Setup::Fault, "hang-headers", {}, false,
         {P, P, P, -1, -1, 0, P, 0, P, 0}},
        {"connection refused", Setup::Down, "", {}, true, {-4000, -4000, -4000, -1, -1, -1, -4000, -4000, -4000, -4000}},
        {"closed before the request", Setup::Fault, "drop", {}, true,
         {-4000, -4000, -4000, -1, -1, -1, -4000, -4000, -4000, -4000}},
        // A router that drops the link while it applies a change took it.
        {"closed after the request", Setup::Fault, "close", {}, false,
         {-4000, -4000, -1, -1, -1, -1, -4000, -4000, -4000, 0}},
        {"reset after the request", Setup::Fault, "refuse", {}, false,
         {-4000, -4000, -1, -1, -1, -1, -4000, -4000, -4000, 0}},
        // An explicit refusal is a failure, also of the commit.
        {"HTTP 401", Setup::Fault, "status", {{"status", 401}}, false,
         {-4000, -4000, -1, -1, -1, 0, -4000, -4000, -4000, -4000}},
        {"HTTP 404", Setup::Fault, "status", {{"status", 404}}, false,
         {-4000, -4000, -1, -1, -1, 0, -4000, -4000, -4000, -4000}},
        {"HTTP 500", Setup::Fault, "status", {{"status", 500}}, false,
         {-4000, -4000, -1, -1, -1, 0, -4000, -4000, -4000, -4000}},
        {"HTTP 302", Setup::Fault, "status", {{"status", 302}}, false,
         {-4000, -4000, -1, -1, -1, 0, -4000, -4000, -4000, 0}},
        {"malformed XML", Setup::Fault, "nonxml", {}, false, {-3999, -3999, -1, -1, -1, 0, -3999, -3999, -3999, 0}},
        {"truncated body", Setup::Fault, "truncated", {}, false,
         {-3999, -3999, -1, -1, -1, 0, -3999, -3999, -3999, 0}},
        {"body cut off", Setup::Fault, "cut", {}, false, {-3999, -3999, -1, -1, -1, 0, -3999, -3999, -3999, 0}},
        // Cut off as it arrives: a failed exchange, not a refusal.
        {"huge body", Setup::Fault, "huge", {{"bytes", 16 * 1024 * 1024}}, false,
         {-4000, -4000, -1, -1, -1, 0, -4000, -4000, -4000, 0}},
        {"endless body", Setup::Fault, "endless", {}, false,
         {-4000, -4000, -1, -1, -1, 0, -4000, -4000, -4000, 0}},
        // In few pieces: on the discovery table's time scale a limit is tens of
        // milliseconds, and each piece's own cost counts under the sanitizers.
        {"slow drip", Setup::Fault, "drip", {{"chunk", 256}, {"ms", 20}}, false, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"no ResponseCode", Setup::Fault, "rc-absent", {}, false, {0, 0, -1, -1, -1, 0, -1, -1, -1, 0}},
        {"ResponseCode not a number", Setup::Fault, "rc", {{"value", "abc"}}, false,
         {0, 0, -1, -1, -1, 0, -1, -1, -1, 0}},
        {"ResponseCode 1", Setup::Fault, "rc", {{"value", "1"}}, false, {0, 0, -1, -1, -1, 0, -1, 0, 0, 0}},
        {"ResponseCode 401", Setup::Fault, "rc", {{"value", "401"}}, false, {0, 0, -1, -1, -1, 0, -1, -1, -1, -1}},
        // Without its MAC the router cannot be recognised.
        {"missing field", Setup::Fault, "missing", {{"field", "NewWLANMACAddress"}}, true,
         {0, 0, 0, 0, -1, 0, 0, 0, 0, 0}},
        {"router restarts mid-session", Setup::RebootAtTarget, "delay", {{"ms", 120000}}, false,
         {-4000, -4000, -1, -1, -1, -1, -4000, -4000, -4000, 0}},
    };
    return r;
}

class Runner
{
public:
    Logger logger;
    RouterSim sim;
    QString router;

    void initTestCase()
    {
        QVERIFY(ObjectCensus::install());
        bean();
    }

    void addRows(const QList<Op> &ops)
    {
        QTest::addColumn<int>("op");
        QTest::addColumn<int>("row");
        for (const Op op : ops)
            for (int i = 0; i < rows().size(); ++i)
                QTest::addRow("%s: %s", opName(op), rows().at(i).name) << int(op) << i;
    }

    void init()
    {
        // World off: the rows do not need its WiFi, and a restart must not
        // touch the machine of the next row.
        router = sim.addRouter(QJsonObject{{QStringLiteral("world"), false},
                                           // The WAN change is sent alone, outside a session.
                                           {QStringLiteral("requireSession"), false}});
        QVERIFY(!router.isEmpty());
        setGateways({router});
        bean().soapCore()->setHost(router);
    }

    void cleanup()
    {
        sim.clearFaults();
        sim.removeRouter(router);
    }

    AsyncOp *start(Op op)
    {
        Bean &b = bean();
        const QString mac = sim.router(router).value(QStringLiteral("mac")).toString();
        switch (op) {
        case Op::Invoke: return b.soapCore()->invoke(QStringLiteral("DeviceInfo"), QStringLiteral("GetInfo"));
        case Op::Ensure: return b.ensureSoap(5000, 0);
        case Op::Probe: {
            auto *probe = new CheckRouterSoapOp(owner(), router);
            probe->start();
            return probe;
        }
        // The wizard's long pass, so that three requests fit in it also
        // under the sanitizers.
        case Op::Discovery: return b.discoverRouterSoap(30000, QString(), 0, 5000);
        case Op::Reconnect: return b.reconnectRouter(3000, 0, mac, QString(), true);
        // The router's HTTP server stands for the web host: it answers a GET
        // with 405, an answer like any other.
        case Op::Internet: return b.checkInternet(router + QStringLiteral(":5000"), 5000, 0);
        case Op::Restart: return b.restartRouter();
        case Op::Password:
            return b.changeRouterPassword(QString(), QString(), QStringLiteral("new-admin-7"),
                                          QStringLiteral("admin"));
        case Op::Wan: return b.changeRouterWanSettings(QVariantMap{{QStringLiteral("ConnectionType"), "dhcp"}});
        case Op::Wifi: return b.changeRouterWifiPassword(QString(), QStringLiteral("tamrix_cell"), true, true);
        }
        return nullptr;
    }

    void run()
    {
        QFETCH(int, op);
        QFETCH(int, row);
        const Row &r = rows().at(row);
        const int expected = r.status[op];
        const QString action = r.everyAction ? QStringLiteral("*") : target(Op(op));

        if (r.setup == Setup::Down)
            QVERIFY(sim.setUp(router, false));
        else
            QVERIFY(sim.addFault(fault(router, action, QString::fromLatin1(r.kind), r.params)) > 0);

        const ObjectCensusCounts before = ObjectCensus::count();
        AsyncOp *operation = start(Op(op));
        QVERIFY(operation);
        QSignalSpy finished(operation, &AsyncOp::finished);

        if (r.setup == Setup::RebootAtTarget) {
            // The router goes down while it holds the request: the request is
            // cut and the router refuses connections from then on.
            QVERIFY(QTest::qWaitFor(
                [&] {
                    for (const RouterSimRequest &q : sim.requests(router))
                        if (q.faults.contains(QStringLiteral("delay")))
                            return true;
                    return operation->isFinished();
                },
                10000));
            QVERIFY(sim.reboot(router, 600000));
        }

        if (expected == kPending) {
            QVERIFY2(!happensWithin([&] { return finished.count() > 0; }, 400),
                     qPrintable(QString::number(operation->status())));
            operation->abort();
        } else {
            // Bounded by the longest road of a row: a reconnection that runs
            // all its discovery passes.
            QVERIFY(QTest::qWaitFor([&] { return finished.count() > 0; }, 30000));
            QCOMPARE(operation->status(), expected);
        }
        QPointer<AsyncOp> guard(operation);
        delete operation;
        QVERIFY(guard.isNull());

        // Nothing left behind.
        QVERIFY2(QTest::qWaitFor([&] { return sim.busyConnections(router) == 0; }, 5000),
                 "a connection with a request stays open");
        QVERIFY2(QTest::qWaitFor([&] { return ObjectCensus::count() == before; }, 5000),
                 qPrintable(census(before, ObjectCensus::count())));
        // Past the longest retry delay no new connection comes: no timer or
        // callback was left behind. (A request written just before the end
        // may still be read by the simulator after it.)
        const qint64 end = standin::nowMs();
        auto connectedLater = [&] {
            for (const SimConnection &c : sim.connections(router))
                if (c.openedAt > end + 50)
                    return true;
            return false;
        };
        QVERIFY2(!happensWithin(connectedLater, qMax(300, TimeScale::ms(6000))), "a request was sent after the end");
        QVERIFY(finished.count() <= 1);
    }

private:
    static QString census(const ObjectCensusCounts &a, const ObjectCensusCounts &b)
    {
        return QStringLiteral("left behind: ops %1->%2 replies %3->%4 timers %5->%6")
            .arg(a.ops)
            .arg(b.ops)
            .arg(a.replies)
            .arg(b.replies)
            .arg(a.activeTimers)
            .arg(b.activeTimers);
    }
};

} // namespace FaultTable

