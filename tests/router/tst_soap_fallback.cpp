// Port fall-back with promotion, the configuration-session wrapper, and
// what abort and deletion leave behind.
#include "tests/router/SoapTestKit.h"

#include "router/FallbackSoapOp.h"

#include <QJsonArray>

namespace {

// Ports on which the simulator received the given action, in order of arrival. Each attempt
// counts, so a request that falls back twice gives three entries.
QList<int> portsOf(const QList<RouterSimRequest> &reqs, const QString &action)
{
    QList<int> out;
    for (const RouterSimRequest &r : reqs)
        if (r.action == action)
            out.append(r.port);
    return out;
}

// Actions in order of arrival, repeated ones included, so a list comparison checks both the order
// and the number of requests.
QStringList actionsOf(const QList<RouterSimRequest> &reqs)
{
    QStringList out;
    for (const RouterSimRequest &r : reqs)
        out.append(r.action);
    return out;
}

// Lets the event loop deliver whatever an operation may still have queued:
// one more request through the client, answered by the router.
bool barrier(SoapRig &rig)
{
    return runOp(rig.core.invoke("DeviceInfo", "GetSysUpTime")).status == StatusOk;
}

} // namespace

// The first tests work on the port list and the wrap mode of SoapCoreImpl directly, without a
// network. The others run requests against a simulated router that fails or hangs at a chosen
// step, and then look at which requests arrived, what the operation reported and whether its
// connection is gone.
class TestSoapFallback : public QObject
{
    Q_OBJECT
private slots:
    void promotePort_data();
    void promotePort();
    void wrapModeSwitch();
    void deadPortsThenLive();
    void refusedSinglePort();
    void abortWhileFirstPortPending();
    void deletePendingRequests_data();
    void deletePendingRequests();
    void wrapped_data();
    void wrapped();
    void abortWrappedMidway();
};

// The promoted port goes to the front, and the others keep their order behind it.
void TestSoapFallback::promotePort_data()
{
    QTest::addColumn<QList<int>>("before");
    QTest::addColumn<int>("port");
    QTest::addColumn<QList<int>>("after");
    QTest::newRow("the one port") << QList<int>{5000} << 5000 << QList<int>{5000};
    QTest::newRow("second to front") << QList<int>{5000, 80} << 80 << QList<int>{80, 5000};
    QTest::newRow("absent port is added") << QList<int>{5000} << 81 << QList<int>{81, 5000};
    // Every occurrence is removed before the port is put in front: 80, 5000, 80 becomes 5000 and
    // then 80, 5000. The list thus cannot grow through repeated promotion.
    QTest::newRow("twice becomes once") << QList<int>{80, 5000, 80} << 80 << QList<int>{80, 5000};
}

void TestSoapFallback::promotePort()
{
    QFETCH(QList<int>, before);
    QFETCH(int, port);
    QFETCH(QList<int>, after);
    SoapCore core;
    // A new client starts with port 5000 alone.
    QCOMPARE(core.impl()->ports(), QList<int>{5000});
    core.impl()->m_ports = before;
    core.impl()->promotePort(port);
    QCOMPARE(core.impl()->ports(), after);
}

// A null status text leaves the previous one in place, and switching the mode off ignores the text
// altogether. The steps build on each other, so their order matters.
void TestSoapFallback::wrapModeSwitch()
{
    SoapCore core;
    SoapCoreImpl *d = core.impl();
    QCOMPARE(d->m_wrapMode, false);
    QCOMPARE(d->m_newStatus, QStringLiteral("ChangesApplied"));
    core.setWrapMode(true, QString());
    QVERIFY(d->m_wrapMode);
    QCOMPARE(d->m_newStatus, QStringLiteral("ChangesApplied"));
    core.setWrapMode(true, QStringLiteral("RebootRequired"));
    QCOMPARE(d->m_newStatus, QStringLiteral("RebootRequired"));
    core.setWrapMode(false, QStringLiteral("Other"));
    QVERIFY(!d->m_wrapMode);
    // The text Other was passed together with false, so the status from the step before is still
    // there.
    QCOMPARE(d->m_newStatus, QStringLiteral("RebootRequired"));
}

// Two ports answer with HTTP 500 and the third one works. A successful attempt moves its port to
// the front for requests created afterwards, but not for those already under way.
void TestSoapFallback::deadPortsThenLive()
{
    SoapRig rig({{"ports", QJsonArray{5000, 5001, 5002}}});
    QVERIFY(!rig.router.isEmpty());
    // Both requests must fail on these ports, so the fault must not be used up by the first one;
    // hence the count of -1.
    for (int port : {5001, 5002})
        rig.sim.addFault({{"port", port}, {"kind", "status"}, {"status", 500}, {"count", -1}});
    // The second request's first attempt is held until the first request
    // has promoted the live port.
    rig.sim.addFault({{"port", 5001}, {"action", "GetSysUpTime"}, {"kind", "delay"}, {"ms", 400}});
    // The working port comes last, so the promotion visibly changes the list.
    rig.core.impl()->m_ports = {5001, 5002, 5000};

    // Both operations are created before the event loop runs, and so both start from the old
    // order.
    AsyncOp *first = rig.core.invoke("DeviceInfo", "GetInfo");
    AsyncOp *second = rig.core.invoke("DeviceInfo", "GetSysUpTime");
    QCOMPARE(runOp(first).status, int(StatusOk));
    // From 5001, 5002, 5000 the working port moves to the front, and the two failing ones keep
    // their order.
    QCOMPARE(rig.core.impl()->ports(), (QList<int>{5000, 5001, 5002}));
    QCOMPARE(runOp(second).status, int(StatusOk));
    const QList<RouterSimRequest> reqs = rig.sim.requests();
    QCOMPARE(portsOf(reqs, "GetInfo"), (QList<int>{5001, 5002, 5000}));
    // Created before the promotion: its own copy of the old order.
    QCOMPARE(portsOf(reqs, "GetSysUpTime"), (QList<int>{5001, 5002, 5000}));

    // Clears the records so that the last check sees only the new request. It starts with 5000,
    // succeeds there and tries no other port.
    rig.sim.clearRequests();
    QCOMPARE(rig.call("WLANConfiguration", "GetInfo").status, int(StatusOk));
    QCOMPARE(portsOf(rig.sim.requests(), "GetInfo"), QList<int>{5000});
}

// The host is an address where the connection fails. With one port there is a single attempt, and
// a failure neither removes the port nor reorders the list.
void TestSoapFallback::refusedSinglePort()
{
    SoapRig rig;
    rig.core.setHost(SimAddress::silent(1));
    QCOMPARE(rig.call("DeviceInfo", "GetInfo").status, int(StatusHttpFailed));
    QCOMPARE(rig.log.countContaining("post: http://"), 1);
    QCOMPARE(rig.core.impl()->ports(), QList<int>{5000});
}

// Port 5001 would be next in line, so this shows that an abort is not taken for a failed attempt
// that leads to the next port.
void TestSoapFallback::abortWhileFirstPortPending()
{
    SoapRig rig({{"ports", QJsonArray{5000, 5001}}});
    rig.sim.addFault({{"port", 5000}, {"action", "GetInfo"}, {"kind", "hang"}});
    rig.core.impl()->m_ports = {5000, 5001};
    AsyncOp *op = rig.core.invoke("DeviceInfo", "GetInfo");
    QSignalSpy spy(op, &AsyncOp::finished);
    // Waits until the router holds the request; an earlier abort would not meet an attempt in
    // progress.
    QVERIFY(QTest::qWaitFor([&] { return rig.sim.requestCount(rig.router, "GetInfo") == 1; }, 5000));
    op->abort();
    QVERIFY(op->isAborted());
    QVERIFY(QTest::qWaitFor([&] { return rig.sim.openConnections(rig.router) == 0; }, 5000));
    // Must come before the checks on the signal and the ports: a finished signal or a further
    // attempt still queued would only show up once the event loop has run. The barrier uses
    // another action, so it does not disturb the GetInfo records.
    QVERIFY(barrier(rig));
    QCOMPARE(spy.count(), 0);
    QCOMPARE(portsOf(rig.sim.requests(), "GetInfo"), QList<int>{5000});
    QCOMPARE(rig.core.impl()->ports(), (QList<int>{5000, 5001}));
    // The aborted operation emits no finished signal, so nothing would prompt its clean-up; the
    // test frees it itself.
    delete op;
}

// Column hangOn names the step at which the operation is deleted. A wrapped request passes through
// three steps, and each of them has its own row.
void TestSoapFallback::deletePendingRequests_data()
{
    QTest::addColumn<bool>("wrapped");
    QTest::addColumn<QString>("hangOn");
    QTest::newRow("plain request") << false << "GetInfo";
    QTest::newRow("wrapped, opening the session") << true << "ConfigurationStarted";
    QTest::newRow("wrapped, the request") << true << "GetInfo";
    QTest::newRow("wrapped, closing the session") << true << "ConfigurationFinished";
}

void TestSoapFallback::deletePendingRequests()
{
    QFETCH(bool, wrapped);
    QFETCH(QString, hangOn);
    SoapRig rig;
    rig.sim.addFault({{"action", hangOn}, {"kind", "hang"}});
    rig.core.setWrapMode(wrapped, QString());
    // The counter lives outside the operation and can still be read after the operation is gone.
    int finished = 0;
    AsyncOp *op = rig.core.invoke("WLANConfiguration", "GetInfo");
    QObject::connect(op, &AsyncOp::finished, [&] { ++finished; });
    QVERIFY(QTest::qWaitFor([&] { return rig.sim.requestCount(rig.router, hangOn) == 1; }, 5000));
    // Only the hanging step holds a connection; the steps before it have already given theirs up.
    QCOMPARE(rig.sim.openConnections(rig.router), 1);
    delete op;
    // Deleting the operation took its reply and connection with it.
    QVERIFY(QTest::qWaitFor([&] { return rig.sim.openConnections(rig.router) == 0; }, 5000));
    // In wrap mode the barrier would itself open and close a configuration session. Switching the
    // mode off keeps it to one plain request.
    rig.core.setWrapMode(false, QString());
    QVERIFY(barrier(rig));
    QCOMPARE(finished, 0);
}

// Column sent shows how far the sequence gets. A refused or failed opening stops it after the
// first request, and a transport failure of the request itself stops it before the session is
// closed.
void TestSoapFallback::wrapped_data()
{
    QTest::addColumn<bool>("wrap");
    QTest::addColumn<QJsonArray>("faults");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("responseCode"); // "-": no values at all
    QTest::addColumn<QStringList>("sent");

    const QStringList all{"ConfigurationStarted", "GetInfo", "ConfigurationFinished"};
    QTest::newRow("wrapped, accepted") << true << QJsonArray() << 0 << "000" << all;
    QTest::newRow("off: a plain request") << false << QJsonArray() << 0 << "000" << QStringList{"GetInfo"};
    // A numeric code other than zero refuses the opening. The request itself is not sent, and the
    // values come from the refused answer.
    QTest::newRow("start refused")
        << true << QJsonArray{QJsonObject{{"action", "ConfigurationStarted"}, {"kind", "rc"}, {"value", "1"}}}
        << int(StatusConfigStartRefused) << "1" << QStringList{"ConfigurationStarted"};
    // Only a code that can be read as a number may refuse. A missing one, or one like ok in the
    // next row, lets the sequence continue.
    QTest::newRow("start without ResponseCode goes on")
        << true << QJsonArray{QJsonObject{{"action", "ConfigurationStarted"}, {"kind", "rc-absent"}}} << 0 << "000"
        << all;
    QTest::newRow("start with a non-numeric ResponseCode goes on")
        << true << QJsonArray{QJsonObject{{"action", "ConfigurationStarted"}, {"kind", "rc"}, {"value", "ok"}}}
        << 0 << "000" << all;
    QTest::newRow("start fails in transport")
        << true << QJsonArray{QJsonObject{{"action", "ConfigurationStarted"}, {"kind", "status"}, {"status", 500}}}
        << int(StatusHttpFailed) << "-" << QStringList{"ConfigurationStarted"};
    // The code of the wrapped request is left for the caller to judge: the status is 0, the 401
    // stays in the values, and the session is still closed.
    QTest::newRow("request's own code is not judged")
        << true << QJsonArray{QJsonObject{{"action", "GetInfo"}, {"kind", "rc"}, {"value", "401"}}} << 0 << "401"
        << all;
    QTest::newRow("request fails in transport")
        << true << QJsonArray{QJsonObject{{"action", "GetInfo"}, {"kind", "nonxml"}}} << int(StatusSoapBadReply)
        << "-" << QStringList{"ConfigurationStarted", "GetInfo"};
    // The code of the closing request replaces the 000 of the wrapped one, while the other fields
    // still come from the wrapped request.
    QTest::newRow("finish refused keeps the values")
        << true << QJsonArray{QJsonObject{{"action", "ConfigurationFinished"}, {"kind", "rc"}, {"value", "401"}}}
        << int(StatusConfigFinishRefused) << "401" << all;
    // Here the closing request brings no code of its own, so the 000 of the wrapped request
    // remains.
    QTest::newRow("finish fails in transport, values kept")
        << true << QJsonArray{QJsonObject{{"action", "ConfigurationFinished"}, {"kind", "status"}, {"status", 404}}}
        << int(StatusHttpFailed) << "000" << all;
}

// Runs one row and compares status, order of requests, values and session identifier.
void TestSoapFallback::wrapped()
{
    QFETCH(bool, wrap);
    QFETCH(QJsonArray, faults);
    QFETCH(int, status);
    QFETCH(QString, responseCode);
    QFETCH(QStringList, sent);
    SoapRig rig;
    // Confirms that the simulator accepted the fault; without it the row would run against a
    // router that behaves normally.
    for (const QJsonValue &f : faults)
        QVERIFY(rig.sim.addFault(f.toObject()) > 0);
    rig.core.setSessionId("FEDCBA9876543210Q07");
    rig.core.setWrapMode(wrap, "ChangesApplied");
    const Outcome o = rig.call("WLANConfiguration", "GetInfo");
    QCOMPARE(o.status, status);
    const QList<RouterSimRequest> reqs = rig.sim.requests();
    QCOMPARE(actionsOf(reqs), sent);
    if (responseCode == "-") {
        QVERIFY(o.values.isEmpty());
    } else {
        QCOMPARE(o.values.value("responsecode").toString(), responseCode);
        // The wrapped request's fields, also when closing the session failed.
        const bool refusedRequest = QByteArray(QTest::currentDataTag()) == "request's own code is not judged";
        // Two cases have no network name to look for: a refused opening, where GetInfo was never
        // sent, and the row in which GetInfo itself is answered with code 401.
        if (status != StatusConfigStartRefused && !refusedRequest)
            QCOMPARE(o.values.value("response").toMap().value("NewSSID").toString(), QStringLiteral("tamrix_new"));
    }
    // All steps carry the client's identifier in the envelope header, whether wrapped or not.
    for (const RouterSimRequest &r : reqs)
        QCOMPARE(r.sessionId, QStringLiteral("FEDCBA9876543210Q07"));
    if (wrap) {
        QCOMPARE(reqs.first().arg("NewSessionID"), QStringLiteral("FEDCBA9876543210Q07"));
        // Only a complete sequence of three ends with ConfigurationFinished, so only then does the
        // last request have a NewStatus argument.
        if (sent.size() == 3)
            QCOMPARE(reqs.last().arg("NewStatus"), QStringLiteral("ChangesApplied"));
    }
}

// An abort during the wrapped request ends the whole sequence: the session is not closed
// afterwards, and nothing is reported.
void TestSoapFallback::abortWrappedMidway()
{
    SoapRig rig;
    rig.sim.addFault({{"action", "GetInfo"}, {"kind", "hang"}});
    rig.core.setWrapMode(true, QString());
    AsyncOp *op = rig.core.invoke("WLANConfiguration", "GetInfo");
    QSignalSpy spy(op, &AsyncOp::finished);
    QVERIFY(QTest::qWaitFor([&] { return rig.sim.requestCount(rig.router, "GetInfo") == 1; }, 5000));
    op->abort();
    QVERIFY(QTest::qWaitFor([&] { return rig.sim.openConnections(rig.router) == 0; }, 5000));
    // Necessary for the last check: a wrapped barrier would send its own ConfigurationFinished and
    // spoil the count of zero.
    rig.core.setWrapMode(false, QString());
    QVERIFY(barrier(rig));
    QCOMPARE(spy.count(), 0);
    QCOMPARE(rig.sim.requestCount(rig.router, "ConfigurationFinished"), 0);
    delete op;
}

QTEST_GUILESS_MAIN(TestSoapFallback)
#include "tst_soap_fallback.moc"
