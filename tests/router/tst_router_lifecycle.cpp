// What every factory of the container promises: its operation is running
// when it returns and never finishes inside it; deleting an operation at any
// point leaves no connection open and no callback behind; System and
// SoapCore outlive the container.
#include "tests/support/RouterOpsKit.h"

#include "sim/lib/HttpSim.h"
#include "base/TimeScale.h"

#include <functional>

using namespace RouterOpsKit;

namespace {
// Kept reachable: they live until the process ends by design.
QList<QObject *> g_outlivers;
} // namespace

// One table of named situations drives two tests: start() turns a name into a running operation,
// and addRows() pairs each name with the state to reach before deletion. The two simulators stand
// for the router and the internet host and are shared by the whole class. init() therefore brings
// the faults, rules, gateways, WLAN profiles and the client's host back to a known state before
// each row, because some situations change them.
class TestRouterLifecycle : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void neverFinishesInsideTheFactory_data();
    void neverFinishesInsideTheFactory();
    void deletePending_data();
    void deletePending();
    void abandonedChecksLeaveNoConnection();
    void independentOperations();
    void containerLeavesSystemAndClient();

private:
    // The system's callers, one per factory and situation.
    AsyncOp *start(const QString &name);
    void addRows();

    Logger m_logger;
    OpsLog m_log;
    RouterSim m_sim;
    HttpSim m_http;
    QString m_router;
};

void TestRouterLifecycle::initTestCase()
{
    bean();
    m_router = m_sim.addRouter(QJsonObject{{QStringLiteral("world"), false}});
    QVERIFY(!m_router.isEmpty());
    QVERIFY(m_http.listen(SimAddress::next(), 0) > 0);
}

void TestRouterLifecycle::init()
{
    m_sim.clearFaults();
    m_http.clearRules();
    // Connections of the previous row must be gone before the request lists are cleared; otherwise
    // a late request could be counted in this row. Faults and rules are removed first, so nothing
    // new is held up meanwhile.
    QVERIFY(QTest::qWaitFor([&] { return m_sim.busyConnections() == 0 && m_http.openConnections() == 0; }, 10000));
    m_sim.clearRequests();
    m_log.clear();
    // Gives the PC a profile named "faraway", which the "reconnection, connecting" row tries to
    // connect. The "missing profile" row asks for "nosuch", which is not in this list.
    setWlan(QByteArray(R"({"profiles": [{"name": "faraway", "ssid": "tamrix_faraway", "auth": "open"}]})"));
    setGateways({m_router});
    bean().soapCore()->setHost(m_router);
}

// Returns a running operation that the caller has to delete, or null for a name that is not in the
// chain; both tests check for null, so a mistyped row fails at once. Some branches change the
// gateways or the client's host before they call the factory, and init() undoes that for the next
// row.
AsyncOp *TestRouterLifecycle::start(const QString &name)
{
    const QString mac = m_sim.router(m_router).value(QStringLiteral("mac")).toString();
    const QString refused = SimAddress::silent(3);
    Bean &b = bean();
    if (name == QLatin1String("discovery"))
        return b.discoverRouterSoap(5000, mac, 4, 5000);
    if (name == QLatin1String("discovery, no gateway")) {
        setGateways({});
        return b.discoverRouterSoap(0, QString(), 0, 0);
    }
    if (name == QLatin1String("discovery, retry delay")) {
        // With an address where nobody answers as the only gateway, the first pass fails quickly
        // and the operation goes into its retry delay, the state this row is deleted in.
        setGateways({refused});
        return b.discoverRouterSoap(5000, QString(), 4, 5000);
    }
    if (name == QLatin1String("reconnection by cable"))
        return b.reconnectRouter(3000, 10, mac, QString(), true);
    if (name == QLatin1String("reconnection, missing profile"))
        return b.reconnectRouter(3000, 10, mac, QStringLiteral("nosuch"), true);
    if (name == QLatin1String("reconnection, connecting"))
        return b.reconnectRouter(3000, 10, mac, QStringLiteral("faraway"), true);
    if (name == QLatin1String("internet check"))
        return b.checkInternet(m_http.hostPort(), 5000, 8);
    if (name == QLatin1String("internet check, retry delay"))
        return b.checkInternet(refused + QStringLiteral(":5080"), 5000, 8);
    if (name == QLatin1String("restart"))
        return b.restartRouter();
    if (name == QLatin1String("password, nothing to do"))
        return b.changeRouterPassword(QString(), QString(), QString(), QString());
    if (name == QLatin1String("password"))
        return b.changeRouterPassword(QStringLiteral("pass-phrase-1"), QString(), QStringLiteral("adm"),
                                      QStringLiteral("admin"));
    if (name == QLatin1String("WAN settings"))
        return b.changeRouterWanSettings(QVariantMap{{"ConnectionType", "PPPoE"}});
    if (name == QLatin1String("WiFi"))
        return b.changeRouterWifiPassword(QStringLiteral("pass-phrase-1"), QStringLiteral("tamrix_x"), true, true);
    if (name == QLatin1String("readiness"))
        return b.ensureSoap(5000, 3);
    if (name == QLatin1String("readiness, retry delay")) {
        // The readiness check takes no host of its own, so the shared client is pointed at the
        // silent address instead.
        b.soapCore()->setHost(refused);
        return b.ensureSoap(5000, 3);
    }
    return nullptr;
}

void TestRouterLifecycle::addRows()
{
    // The state each case is deleted in: a request in flight ("connection"),
    // already finished, or the log line that shows it is waiting.
    QTest::addColumn<QString>("name");
    // "connection" and "finished" are reserved words of this column; other texts are taken as the
    // beginning of a log line. Such a text must match what the operation logs, or deletePending()
    // waits its 5 seconds and fails.
    QTest::addColumn<QString>("until");
    const QString connection = QStringLiteral("connection");
    const QString finished = QStringLiteral("finished");
    QTest::newRow("discovery") << "discovery" << connection;
    QTest::newRow("discovery, no gateway") << "discovery, no gateway" << finished;
    QTest::newRow("discovery, retry delay") << "discovery, retry delay"
                                            << "MasterDiscoverRouterSoapOp Failed, but will retry later";
    QTest::newRow("reconnection by cable") << "reconnection by cable" << connection;
    QTest::newRow("reconnection, missing profile") << "reconnection, missing profile" << finished;
    QTest::newRow("reconnection, connecting") << "reconnection, connecting" << "connectProfile faraway";
    QTest::newRow("internet check") << "internet check" << connection;
    QTest::newRow("internet check, retry delay") << "internet check, retry delay" << "retry 1/8 after delay 5000";
    QTest::newRow("restart") << "restart" << connection;
    QTest::newRow("password, nothing to do") << "password, nothing to do" << finished;
    QTest::newRow("password") << "password" << connection;
    QTest::newRow("WAN settings") << "WAN settings" << connection;
    QTest::newRow("WiFi") << "WiFi" << connection;
    QTest::newRow("readiness") << "readiness" << connection;
    QTest::newRow("readiness, retry delay") << "readiness, retry delay" << "EnsureSoap: failed, retry 1";
}

void TestRouterLifecycle::neverFinishesInsideTheFactory_data()
{
    addRows();
}

// Nothing between the factory's return and the checks runs the event loop, so an operation that is
// finished here can only have finished inside its factory.
void TestRouterLifecycle::neverFinishesInsideTheFactory()
{
    QFETCH(QString, name);
    QFETCH(QString, until);
    Q_UNUSED(until);
    // A router that refuses everything makes each operation end as soon as
    // it can.
    m_sim.addFault(fault(m_router, QStringLiteral("*"), QStringLiteral("refuse")));
    m_http.addRule(QJsonObject{{"path", "*"}, {"abort", "reset"}});
    std::unique_ptr<AsyncOp> op(start(name));
    QVERIFY(op);
    QVERIFY(!op->isFinished());
    QVERIFY(!op->isAborted());
}

void TestRouterLifecycle::deletePending_data()
{
    addRows();
}

// Both servers leave their requests unanswered, which holds an operation in the "connection" state
// until it is deleted. The operation is kept as a plain pointer because the deletion itself is
// what is tested; the QPointer turns null when the object is really gone.
void TestRouterLifecycle::deletePending()
{
    QFETCH(QString, name);
    QFETCH(QString, until);
    m_sim.addFault(fault(m_router, QStringLiteral("*"), QStringLiteral("hang")));
    m_http.addRule(QJsonObject{{"path", "*"}, {"hang", true}});
    AsyncOp *op = start(name);
    QVERIFY(op);
    QPointer<AsyncOp> guard(op);
    QSignalSpy finished(op, &AsyncOp::finished);
    QVERIFY(QTest::qWaitFor(
        [&] {
            // Either server will do: the internet check connects to the HTTP server, the other
            // rows of this kind to the router.
            if (until == QLatin1String("connection"))
                return m_sim.busyConnections() > 0 || m_http.openConnections() > 0;
            if (until == QLatin1String("finished"))
                return finished.count() > 0;
            return m_log.countStarting(until) > 0;
        },
        5000));
    QVERIFY(deleteLeavesNothing(op, m_sim));
    QVERIFY(guard.isNull());
    // The helper above was given only the router simulator, so the HTTP server's connections are
    // awaited here.
    QVERIFY(QTest::qWaitFor([&] { return m_http.openConnections() == 0; }, 5000));
    // Past every delay of the operations nothing more is sent: no timer or
    // callback was left behind.
    const int routerRequests = m_sim.requestCount();
    const int httpRequests = m_http.requestCount();
    // 6000 lies above 5000, the longest delay start() passes to a factory, so a retry timer left
    // behind would have fired within the window. The counts were taken after the deletion, so
    // earlier requests do not matter.
    QVERIFY(!happensWithin(
        [&] { return m_sim.requestCount() > routerRequests || m_http.requestCount() > httpRequests; },
        TimeScale::ms(6000)));
}

void TestRouterLifecycle::abandonedChecksLeaveNoConnection()
{
    // An internet check given up within a few milliseconds, before or just
    // after its connection is made: no socket may stay idle behind it. One
    // of every fifty or so used to, for the two minutes of the connection
    // cache.
    m_http.addRule(QJsonObject{{"path", "*"}, {"abort", "reset"}});
    int leftOpen = 0;
    for (int i = 0; i < 200; ++i) {
        std::unique_ptr<AsyncOp> op(bean().checkInternet(m_http.hostPort(), 5000, 8));
        // The wait runs through 0, 1, 2, 3 and 4 ms, 40 rounds each, so that the deletion falls at
        // different points of connecting.
        QTest::qWait(i % 5);
        op.reset();
        // A connection still open after a second is counted and the loop goes on, so a failure
        // shows how many of the 200 rounds left one.
        if (!QTest::qWaitFor([&] { return m_http.openConnections() == 0; }, 1000))
            ++leftOpen;
    }
    QCOMPARE(leftOpen, 0);
}

void TestRouterLifecycle::independentOperations()
{
    // The first request hangs; the second operation's goes through (outside
    // a configuration session, which this router does not ask for).
    QVERIFY(m_sim.setRouter(m_router, {{"requireSession", false}}));
    // The fault is used up by one request. init() removes faults but does not set requireSession
    // back, so the router keeps that setting for the tests that follow.
    m_sim.addFault(fault(m_router, QStringLiteral("WANIPConnection#*"), QStringLiteral("hang"), {{"count", 1}}));
    const QVariantMap dhcp{{"ConnectionType", "DHCP"}};
    std::unique_ptr<AsyncOp> first(bean().changeRouterWanSettings(dhcp));
    // The second operation may start only once the first holds the hanging request; otherwise the
    // second could take the fault and the roles would be swapped.
    QVERIFY(QTest::qWaitFor([&] { return m_sim.busyConnections() == 1; }, 5000));
    std::unique_ptr<AsyncOp> second(bean().changeRouterWanSettings(dhcp));
    QCOMPARE(waitStatus(second.get()), int(StatusOk));
    QVERIFY(!first->isFinished());
    first.reset();
    QVERIFY(QTest::qWaitFor([&] { return m_sim.busyConnections() == 0; }, 5000));
    // Deleting the first operation must not change the result the second already has. The two
    // requests counted below are one for each operation, with no session requests around them.
    QCOMPARE(second->status(), int(StatusOk));
    QCOMPARE(m_sim.requestCount(m_router), 2);
}

void TestRouterLifecycle::containerLeavesSystemAndClient()
{
    // A container of its own, because this test deletes it and the other tests go on using the
    // shared bean().
    auto *container = new Bean(QStringLiteral("PlovaneInstance_4673"));
    // The QPointers turn null if the container's destructor takes these objects along, which is
    // how the test notices it.
    QPointer<System> system(container->system());
    QPointer<SoapCore> core(container->soapCore());
    QVERIFY(system && core);
    QVERIFY(container->impl()->m_owner == container);
    delete container;
    QVERIFY(!system.isNull());
    QVERIFY(!core.isNull());
    // Reading the session id uses the client after its container is gone, so the client must not
    // depend on the container for it.
    QCOMPARE(core->sessionId().size(), 19);
    g_outlivers << system.data() << core.data();
}

QTEST_MAIN(TestRouterLifecycle)
#include "tst_router_lifecycle.moc"
