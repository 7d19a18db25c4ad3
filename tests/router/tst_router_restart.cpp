// Router restart (a configuration session closed with "RebootRequired")
// and the SOAP readiness wait: the requests the router sees, the two
// ResponseCode rules, retries and abort.
#include "tests/support/RouterOpsKit.h"

#include "base/TimeScale.h"

using namespace RouterOpsKit;

namespace {
// Service and action joined by "#", the form in which faults are addressed and recorded requests
// are listed. The same constants serve both, so a fault and the expected request cannot drift
// apart.
const QString kStarted = QStringLiteral("DeviceConfig#ConfigurationStarted");
const QString kFinished = QStringLiteral("DeviceConfig#ConfigurationFinished");
const QString kDeviceInfo = QStringLiteral("DeviceInfo#GetInfo");
} // namespace

class TestRouterRestart : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void restart_data();
    void restart();
    void abortWhileClosingSession();
    void ensureSoap_data();
    void ensureSoap();
    void ensureSoapAbortDuringDelay();

private:
    Logger m_logger;
    OpsLog m_log;
    RouterSim m_sim;
    QString m_router;
};

void TestRouterRestart::initTestCase()
{
    bean();
    // The short reboot time keeps the wait in init brief after a case that really restarts the
    // router.
    m_router = m_sim.addRouter(QJsonObject{{QStringLiteral("world"), false}, {QStringLiteral("rebootMs"), 300}});
    QVERIFY(!m_router.isEmpty());
    // Set once for all cases: the operations below take no address and work through this shared
    // SOAP core.
    bean().soapCore()->setHost(m_router);
}

void TestRouterRestart::init()
{
    m_sim.clearFaults();
    // A restart of the case before takes the router away for a moment.
    QVERIFY(QTest::qWaitFor([&] { return m_sim.router(m_router).value(QStringLiteral("up")).toBool(); }, 10000));
    // Requests are cleared once no connection is open, so that a late one from the case before is
    // not taken for a new one.
    QVERIFY(QTest::qWaitFor([&] { return m_sim.busyConnections() == 0; }, 10000));
    m_sim.clearRequests();
    standin::clearJournal();
    m_log.clear();
}

// Each row breaks one of the two session requests, or none. "sent" lists what must reach the
// router: a failure at the start ends the operation with one request, a failure at the close comes
// after both. A refusal or a reply without a code gives -1, an HTTP error -4000 and a reply that
// is not XML -3999.
void TestRouterRestart::restart_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QJsonObject>("params");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("sent");
    const QStringList both{kStarted, kFinished};
    const QStringList first{kStarted};
    QTest::newRow("accepted") << QString() << QString() << QJsonObject() << 0 << both;
    QTest::newRow("session refused 401") << kStarted << "rc" << QJsonObject{{"value", "401"}} << -1 << first;
    QTest::newRow("session answer without code") << kStarted << "rc-absent" << QJsonObject() << -1 << first;
    QTest::newRow("session HTTP 500") << kStarted << "status" << QJsonObject{{"status", 500}} << -4000 << first;
    QTest::newRow("session answer not XML") << kStarted << "nonxml" << QJsonObject() << -3999 << first;
    QTest::newRow("close refused 401") << kFinished << "rc" << QJsonObject{{"value", "401"}} << -1 << both;
    QTest::newRow("close answer without code") << kFinished << "rc-absent" << QJsonObject() << -1 << both;
    QTest::newRow("close HTTP 404") << kFinished << "status" << QJsonObject{{"status", 404}} << -4000 << both;
}

void TestRouterRestart::restart()
{
    QFETCH(QString, action);
    QFETCH(QString, kind);
    QFETCH(QJsonObject, params);
    QFETCH(int, status);
    QFETCH(QStringList, sent);
    // The "accepted" row has no kind and so installs no fault.
    if (!kind.isEmpty())
        QVERIFY(m_sim.addFault(fault(m_router, action, kind, params)) > 0);
    std::unique_ptr<AsyncOp> op(bean().restartRouter());
    QCOMPARE(waitStatus(op.get()), status);
    QVERIFY(op->values().isEmpty());
    // The operation has already ended; the extra 300 ms would reveal a request sent afterwards,
    // such as a close following a refused start.
    QVERIFY(!happensWithin([&] { return actions(m_sim, m_router).size() > sent.size(); }, 300));
    QCOMPARE(actions(m_sim, m_router), sent);

    const QList<RouterSimRequest> requests = m_sim.requests(m_router);
    // The full argument list is compared, so the session ID must be the one held by the SOAP core
    // and also the sole argument.
    QCOMPARE(argList(requests.first()),
             QStringList{QStringLiteral("NewSessionID=") + bean().soapCore()->sessionId()});
    // The expected log is built from the row. "session HTTP 500" has one request and status -4000,
    // giving "onConfigStarted -4000" and nothing more. "close HTTP 404" has two, giving
    // "onConfigStarted 0" and "onConfigFinished -4000". "close refused 401" ends with -1 but logs
    // 0 for both.
    QStringList lines{QStringLiteral("restart router start")};
    // A refusal is a request that went through: its status is 0.
    lines << QStringLiteral("onConfigStarted %1").arg(sent.size() == 1 && status != -1 ? status : 0);
    // Guards the first() below, which must not be called on an empty list when the close was never
    // sent.
    if (sent.size() == 2) {
        QCOMPARE(argList(requestsFor(m_sim, m_router, QStringLiteral("ConfigurationFinished")).first()),
                 QStringList{QStringLiteral("NewStatus=RebootRequired")});
        lines << QStringLiteral("onConfigFinished %1").arg(status == -1 ? 0 : status);
    }
    QCOMPARE(m_log.messages(), lines);
    // Success has to mean more than a good status: the router must have gone down exactly once.
    if (status == StatusOk)
        QCOMPARE(standin::readJournal(QStringLiteral("routersim.down")).size(), 1);
}

void TestRouterRestart::abortWhileClosingSession()
{
    m_sim.addFault(fault(m_router, kFinished, QStringLiteral("hang")));
    std::unique_ptr<AsyncOp> op(bean().restartRouter());
    QSignalSpy finished(op.get(), &AsyncOp::finished);
    // Once the close has reached the router, the session start has been answered and the operation
    // is waiting on the hanging reply.
    QVERIFY(QTest::qWaitFor([&] { return m_sim.requestCount(m_router, kFinished) == 1; }, 5000));
    op->abort();
    // The hang would keep the connection busy, so its end shows that the abort dropped it.
    QVERIFY(QTest::qWaitFor([&] { return m_sim.busyConnections() == 0; }, 5000));
    // After an abort the operation stays silent: no finished signal, and no log line for the reply
    // it was waiting for.
    QVERIFY(!happensWithin([&] { return finished.count() > 0; }, 300));
    QCOMPARE(m_log.count(QStringLiteral("onConfigStarted 0")), 1);
    QCOMPARE(m_log.countStarting(QStringLiteral("onConfigFinished")), 0);
}

void TestRouterRestart::ensureSoap_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QJsonObject>("params");
    QTest::addColumn<int>("count"); // failing answers before a good one; -1 always
    QTest::addColumn<int>("maxRetries");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("requests");
    // Readiness needs a readable answer and not an accepting one. The same code 401 that fails a
    // restart ends this wait at once with 0.
    QTest::newRow("answer refused 401 counts as ready") << "rc" << QJsonObject{{"value", "401"}} << -1 << 2 << 0 << 1;
    QTest::newRow("no retry, HTTP 500") << "status" << QJsonObject{{"status", 500}} << -1 << 0 << -4000 << 1;
    // The first two answers fail and the third is good, so two retries are just enough: three
    // requests in all.
    QTest::newRow("two failures, then ready") << "status" << QJsonObject{{"status", 503}} << 2 << 2 << 0 << 3;
    QTest::newRow("always bad XML") << "nonxml" << QJsonObject() << -1 << 2 << -3999 << 3;
}

void TestRouterRestart::ensureSoap()
{
    QFETCH(QString, kind);
    QFETCH(QJsonObject, params);
    QFETCH(int, count);
    QFETCH(int, maxRetries);
    QFETCH(int, status);
    QFETCH(int, requests);
    // The number of failing answers travels with the other fault parameters.
    params.insert(QStringLiteral("count"), count);
    QVERIFY(m_sim.addFault(fault(m_router, kDeviceInfo, kind, params)) > 0);
    // The readiness wait sends its request plainly, whatever mode was set.
    bean().soapCore()->setWrapMode(true, QString());
    std::unique_ptr<AsyncOp> op(bean().ensureSoap(200, maxRetries));
    QCOMPARE(waitStatus(op.get()), status);
    QStringList sent;
    for (int i = 0; i < requests; ++i)
        sent << kDeviceInfo;
    QCOMPARE(actions(m_sim, m_router), sent);
    QStringList lines;
    // The first request is not a retry, so counting starts at 1. Three requests give two pairs of
    // retry lines before the closing line; a single request gives the closing line alone.
    for (int i = 1; i < requests; ++i)
        lines << QStringLiteral("EnsureSoap: failed, retry %1").arg(i) << QStringLiteral("EnsureSoap: delayed retry start");
    lines << (status == StatusOk ? QStringLiteral("EnsureSoap: OK!") : QStringLiteral("EnsureSoap: no more chance!"));
    QCOMPARE(m_log.messages(), lines);
}

void TestRouterRestart::ensureSoapAbortDuringDelay()
{
    m_sim.addFault(fault(m_router, kDeviceInfo, QStringLiteral("status"), {{"status", 500}}));
    std::unique_ptr<AsyncOp> op(bean().ensureSoap(200, 5));
    QSignalSpy finished(op.get(), &AsyncOp::finished);
    // This line is logged before the delay runs, so the abort hits the waiting time between two
    // requests.
    QVERIFY(QTest::qWaitFor([&] { return m_log.count(QStringLiteral("EnsureSoap: failed, retry 1")) == 1; }, 5000));
    op->abort();
    // Five delays are watched, which leaves a forgotten timer ample time to send a second request.
    QVERIFY(!happensWithin([&] { return m_sim.requestCount(m_router) > 1 || finished.count() > 0; },
                           TimeScale::ms(200) * 5));
    // This line belongs to the end of the delay, which the aborted operation must not reach.
    QCOMPARE(m_log.countStarting(QStringLiteral("EnsureSoap: delayed")), 0);
}

QTEST_MAIN(TestRouterRestart)
#include "tst_router_restart.moc"
