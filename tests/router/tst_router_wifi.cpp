// WiFi name and security change: the requests for open and secured
// networks as the router records them, the router's own settings kept, and
// a commit that counts whatever becomes of it, within its time limit.
#include "tests/support/RouterOpsKit.h"

#include "base/TimeScale.h"

using namespace RouterOpsKit;

namespace {
// Action names are written as service#action, the form that actions() returns and fault() takes,
// so the same constants serve both to inject a fault and to state the expected order.
const QString kStarted = QStringLiteral("DeviceConfig#ConfigurationStarted");
const QString kFinished = QStringLiteral("DeviceConfig#ConfigurationFinished");
const QString kGetInfo = QStringLiteral("WLANConfiguration#GetInfo");
const QString kOpen = QStringLiteral("WLANConfiguration#SetWLANNoSecurity");
const QString kSecured = QStringLiteral("WLANConfiguration#SetWLANWPAPSKByPassphrase");
// Distinctive on purpose: request() searches the log for this text, so a word that also occurs in
// ordinary log lines would make that check fail.
const QString kPassphrase = QStringLiteral("wifi-secret-42");
// Nominal limit; each use passes it through TimeScale::ms, so the measured bounds follow the time
// scale instead of this raw number.
const int kCommitLimitMs = 5000;
} // namespace

// One simulated router serves every test here. Qt Test calls init() before each data row, which
// puts the router's settings, faults and records back, so rows do not depend on their order. Tests
// inject a fault, start changeRouterWifiPassword and then compare what the simulator recorded.
class TestRouterWifi : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void request_data();
    void request();
    void commitAnswer_data();
    void commitAnswer();
    void failureBeforeCommit_data();
    void failureBeforeCommit();
    void abortDuringCommit();

private:
    Logger m_logger;
    OpsLog m_log;
    RouterSim m_sim;
    // Key under which the simulator knows the router, and also the host the client is pointed at.
    // Filled once in initTestCase.
    QString m_router;
};

// Adds the router and sets it as the client's host once for all tests; no later test sets the host
// again.
void TestRouterWifi::initTestCase()
{
    bean();
    m_router = m_sim.addRouter(QJsonObject{{QStringLiteral("world"), false}, {QStringLiteral("channel"), "6"}});
    QVERIFY(!m_router.isEmpty());
    bean().soapCore()->setHost(m_router);
}

// Runs before every row. The order matters: connections left by the previous row must end before
// the records are cleared, or a late request would count for the next row.
void TestRouterWifi::init()
{
    m_sim.clearFaults();
    // Rows that inject a hang can leave a connection busy, hence the wait of up to ten seconds.
    QVERIFY(QTest::qWaitFor([&] { return m_sim.busyConnections() == 0; }, 10000));
    // Successful rows change the name and security on the router, and one row switches
    // requireSession off. The name tamrix_new and channel 6 set here are what the expected
    // arguments are built on.
    QVERIFY(m_sim.setRouter(m_router, QJsonObject{{"ssid", "tamrix_new"},
                                                  {"channel", "6"},
                                                  {"security", "None"},
                                                  {"passphrase", ""},
                                                  {"requireSession", true}}));
    m_sim.clearRequests();
    m_log.clear();
}

// Column args holds the expected arguments of the write request in sending order. Rows derive
// their list from open or secured by index: 0 is the name, 2 the channel.
void TestRouterWifi::request_data()
{
    QTest::addColumn<QString>("passphrase");
    QTest::addColumn<QString>("ssid");
    QTest::addColumn<bool>("session");
    QTest::addColumn<QString>("missingField");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QStringList>("args");

    const QStringList open{"NewSSID=tamrix_home", "NewRegion=Europe", "NewChannel=6", "NewWirelessMode=300Mbps"};
    const QStringList secured =
        open + QStringList{"NewWPAEncryptionModes=WPA2-PSK", "NewWPAPassphrase=" + kPassphrase};
    // A null passphrase asks for an open network, so the write uses kOpen and carries no
    // encryption arguments.
    QTest::newRow("open, new name") << QString() << "tamrix_home" << true << QString()
                                    << QStringList{kStarted, kGetInfo, kOpen, kFinished} << open;
    QTest::newRow("secured, new name") << kPassphrase << "tamrix_home" << true << QString()
                                       << QStringList{kStarted, kGetInfo, kSecured, kFinished} << secured;
    // A null name means keep the present one: the write sends back tamrix_new, which GetInfo read
    // from the router.
    QStringList kept = secured;
    kept[0] = "NewSSID=tamrix_new";
    QTest::newRow("secured, name kept") << kPassphrase << QString() << true << QString()
                                        << QStringList{kStarted, kGetInfo, kSecured, kFinished} << kept;
    // QString(QLatin1String("")) is empty but not null, and only null selects the open network.
    // The write is therefore still the secured one, with an empty passphrase.
    QStringList emptyPass = secured;
    emptyPass.last() = "NewWPAPassphrase=";
    QTest::newRow("empty passphrase is secured") << QString(QLatin1String("")) << "tamrix_home" << true << QString()
                                                 << QStringList{kStarted, kGetInfo, kSecured, kFinished}
                                                 << emptyPass;
    // The fault removes NewChannel from the GetInfo answer. The change goes on regardless and
    // sends the argument with an empty value.
    QStringList noChannel = open;
    noChannel[2] = "NewChannel=";
    QTest::newRow("router without channel") << QString() << "tamrix_home" << true << "NewChannel"
                                            << QStringList{kStarted, kGetInfo, kOpen, kFinished} << noChannel;
    QTest::newRow("no session, no commit") << QString() << "tamrix_home" << false << QString()
                                           << QStringList{kGetInfo, kOpen} << open;
}

void TestRouterWifi::request()
{
    QFETCH(QString, passphrase);
    QFETCH(QString, ssid);
    QFETCH(bool, session);
    QFETCH(QString, missingField);
    QFETCH(QStringList, sent);
    QFETCH(QStringList, args);
    // Without a session the router must be told not to insist on one. init() sets the requirement
    // again for the next row.
    if (!session)
        m_sim.setRouter(m_router, QJsonObject{{"requireSession", false}});
    if (!missingField.isEmpty())
        m_sim.addFault(fault(m_router, kGetInfo, QStringLiteral("missing"), {{"field", missingField}}));
    // Both requests are sent plainly, whatever mode was set before.
    bean().soapCore()->setWrapMode(true, QString());
    // The session flag is passed for both of the last two parameters, so the opening and the
    // closing request are either both expected or both absent.
    std::unique_ptr<AsyncOp> op(bean().changeRouterWifiPassword(passphrase, ssid, session, session));
    QCOMPARE(waitStatus(op.get()), int(StatusOk));
    // Compares the whole list, which also guarantees that the index used below is within range.
    QCOMPARE(actions(m_sim, m_router), sent);
    const QList<RouterSimRequest> requests = m_sim.requests(m_router);
    // The write is the request right after GetInfo: index 2 when a session is opened first, index
    // 1 when GetInfo comes first.
    QCOMPARE(argList(requests.at(sent.indexOf(kGetInfo) + 1)), args);
    if (session) {
        QCOMPARE(argList(requests.first()),
                 QStringList{QStringLiteral("NewSessionID=") + bean().soapCore()->sessionId()});
        QCOMPARE(argList(requests.last()), QStringList{QStringLiteral("NewStatus=ChangesApplied")});
        // The router took the change.
        const QJsonObject state = m_sim.router(m_router);
        // A null name must have left tamrix_new in place. Likewise only a null passphrase leaves
        // security at None; the empty one ends as WPA2-PSK.
        QCOMPARE(state.value(QStringLiteral("ssid")).toString(), ssid.isNull() ? QStringLiteral("tamrix_new") : ssid);
        QCOMPARE(state.value(QStringLiteral("security")).toString(),
                 passphrase.isNull() ? QStringLiteral("None") : QStringLiteral("WPA2-PSK"));
    }
    // The passphrase goes out in the request but must not show up in a log message.
    for (const LogLine &l : m_log.lines(QString()))
        QVERIFY2(!l.message.contains(kPassphrase), qPrintable(l.message));
}

// Each row gives the router's answer to the commit and the final status. Everything before the
// commit succeeds, so the status depends on that answer alone.
void TestRouterWifi::commitAnswer_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QJsonObject>("params");
    QTest::addColumn<bool>("timesOut");
    QTest::addColumn<int>("status");
    // A router may drop the link or answer oddly while it applies the
    // change: that counts as done. An explicit refusal does not.
    QTest::newRow("unanswered") << "hang" << QJsonObject() << true << 0;
    QTest::newRow("closed without reply") << "close" << QJsonObject() << false << 0;
    QTest::newRow("reset") << "refuse" << QJsonObject() << false << 0;
    QTest::newRow("not XML") << "nonxml" << QJsonObject() << false << 0;
    QTest::newRow("code 1") << "rc" << QJsonObject{{"value", "1"}} << false << 0;
    // Upper edge of the codes that count as done: 399 ends with 0, while 400 below ends with -1.
    QTest::newRow("code 399") << "rc" << QJsonObject{{"value", "399"}} << false << 0;
    // A redirect counts as done, unlike the HTTP errors 401 and 500, which end with -4000.
    QTest::newRow("HTTP 302") << "status" << QJsonObject{{"status", 302}} << false << 0;
    QTest::newRow("HTTP 401") << "status" << QJsonObject{{"status", 401}} << false << -4000;
    QTest::newRow("HTTP 500") << "status" << QJsonObject{{"status", 500}} << false << -4000;
    QTest::newRow("refused 400") << "rc" << QJsonObject{{"value", "400"}} << false << -1;
    QTest::newRow("refused 401") << "rc" << QJsonObject{{"value", "401"}} << false << -1;
}

void TestRouterWifi::commitAnswer()
{
    QFETCH(QString, kind);
    QFETCH(QJsonObject, params);
    QFETCH(bool, timesOut);
    QFETCH(int, status);
    m_sim.addFault(fault(m_router, kFinished, kind, params));
    std::unique_ptr<AsyncOp> op(bean().changeRouterWifiPassword(kPassphrase, QStringLiteral("tamrix_home"), true, true));
    // The clock starts only once the router holds the commit, so the time spent on the earlier
    // requests is not measured.
    QVERIFY(QTest::qWaitFor([&] { return m_sim.requestCount(m_router, kFinished) > 0; }, 5000));
    QElapsedTimer sinceCommit;
    sinceCommit.start();
    // Waits up to three times the limit, so an operation that overruns moderately is still
    // measured and reported by the bounds below.
    QCOMPARE(waitStatus(op.get(), TimeScale::ms(kCommitLimitMs) * 3), status);
    const qint64 took = sinceCommit.elapsed();
    // Allows 20 percent either way: a limit of 5000 ms accepts at most 6000 ms, and a row that
    // times out must take at least 4000 ms.
    QVERIFY2(took <= TimeScale::ms(kCommitLimitMs) * 120 / 100, qPrintable(QString::number(took)));
    if (timesOut)
        QVERIFY2(took >= TimeScale::ms(kCommitLimitMs) * 80 / 100, qPrintable(QString::number(took)));
    // Tells a real timeout from another path that happens to end with the same status 0.
    QCOMPARE(m_log.count(QStringLiteral("ChangeRouterWifiPasswordOp::onTimeout1")), timesOut ? 1 : 0);
    // The unanswered request was given up.
    QVERIFY(QTest::qWaitFor([&] { return m_sim.busyConnections() == 0; }, 5000));
}

// Column requests counts what the router receives up to and including the failing step: 1 for the
// session, 2 for the read, 3 for the write. The commit would be the fourth and must not be sent.
void TestRouterWifi::failureBeforeCommit_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QJsonObject>("params");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("requests");
    QTest::newRow("session refused") << kStarted << "rc" << QJsonObject{{"value", "401"}} << -1 << 1;
    QTest::newRow("session HTTP 500") << kStarted << "status" << QJsonObject{{"status", 500}} << -4000 << 1;
    QTest::newRow("read without code") << kGetInfo << "rc-absent" << QJsonObject() << -1 << 2;
    QTest::newRow("read not XML") << kGetInfo << "nonxml" << QJsonObject() << -3999 << 2;
    QTest::newRow("write refused") << kSecured << "rc" << QJsonObject{{"value", "402"}} << -1 << 3;
}

void TestRouterWifi::failureBeforeCommit()
{
    QFETCH(QString, action);
    QFETCH(QString, kind);
    QFETCH(QJsonObject, params);
    QFETCH(int, status);
    QFETCH(int, requests);
    m_sim.addFault(fault(m_router, action, kind, params));
    std::unique_ptr<AsyncOp> op(bean().changeRouterWifiPassword(kPassphrase, QStringLiteral("tamrix_home"), true, true));
    QCOMPARE(waitStatus(op.get()), status);
    // Watches for another 300 ms, since a stray request could still follow the finished signal.
    // The exact comparison after it also catches too few requests.
    QVERIFY(!happensWithin([&] { return actions(m_sim, m_router).size() > requests; }, 300));
    QCOMPARE(actions(m_sim, m_router).size(), requests);
}

// Aborts while the commit hangs on the router. Connection, timer and finished signal must all come
// to rest.
void TestRouterWifi::abortDuringCommit()
{
    m_sim.addFault(fault(m_router, kFinished, QStringLiteral("hang")));
    std::unique_ptr<AsyncOp> op(bean().changeRouterWifiPassword(QString(), QStringLiteral("tamrix_home"), true, true));
    // Attached before the event loop runs again, so no finished signal can slip by unseen.
    QSignalSpy finished(op.get(), &AsyncOp::finished);
    QVERIFY(QTest::qWaitFor([&] { return m_sim.requestCount(m_router, kFinished) > 0; }, 5000));
    op->abort();
    QVERIFY(QTest::qWaitFor([&] { return m_sim.busyConnections() == 0; }, 5000));
    // Past the commit's time limit: nothing comes.
    QVERIFY(!happensWithin([&] { return finished.count() > 0; }, TimeScale::ms(kCommitLimitMs) * 2));
    // Twice the limit has passed by now, so a time limit still running after the abort would have
    // left its line.
    QCOMPARE(m_log.count(QStringLiteral("ChangeRouterWifiPasswordOp::onTimeout1")), 0);
}

QTEST_MAIN(TestRouterWifi)
#include "tst_router_wifi.moc"
