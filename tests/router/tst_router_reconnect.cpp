// Router reconnection on a simulated PC: WLAN profile connection, then
// rediscovery by MAC, repeated after a delay. The machine runs fast (see
// the sidecar): the fixed 5-second discovery passes take a fraction.
#include "tests/support/RouterOpsKit.h"

#include "router/RouterOp.h"
#include "base/TimeScale.h"

using namespace RouterOpsKit;

namespace {
// The reconnection's own lines, without those of the discovery it starts.
QStringList reconnectLines(const OpsLog &log)
{
    // Prefixes are compared from the start of the message and letter case counts. "retry " with
    // its space takes in both "retry 1/3 after delay 3000" and "retry 1/3". "discover router "
    // does not cover "discoverRouterSoap result", which therefore has an entry of its own. A new
    // log line of the reconnection stays out of the exact comparisons below until its prefix is
    // added here.
    static const char *const prefixes[] = {"connectProfile",    "connectWlanProfile result", "recreate profile",
                                           "discover router ",  "discoverRouterSoap result", "discoverRouter self",
                                           "matchIndex",        "retry ",                    "no more retry"};
    QStringList out;
    for (const QString &m : log.messages())
        for (const char *p : prefixes)
            if (m.startsWith(QLatin1String(p))) {
                out.append(m);
                // Without this break a message that fits two prefixes would be listed twice and
                // upset the exact comparisons.
                break;
            }
    return out;
}
} // namespace

class TestRouterReconnect : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void withoutProfileOnlyDiscovers_data();
    void withoutProfileOnlyDiscovers();
    void missingProfileEndsAtOnce();
    void successPointsAtWantedRouter();
    void otherRouterOnlyIsAFailure();
    void retryLines();
    void abortDuringRetryDelay();
    void deleteWhileDiscovering();

private:
    // The MAC is read from the simulator at each call, so the expected values follow whatever
    // address the router was given there.
    QString mac(const QString &router) const { return m_sim.router(router).value(QStringLiteral("mac")).toString(); }
    void resetMachine(const QStringList &wiredGateways);

    Logger m_logger;
    OpsLog m_log;
    RouterSim m_sim;
    QString m_a; // the wanted router
    // Reachable like the first, but with a different MAC: it shows that finding some router is not
    // enough.
    QString m_b; // another one
};

void TestRouterReconnect::initTestCase()
{
    bean();
    // The two SSIDs must stay equal to those written into the WLAN description in resetMachine,
    // which refers to them by their text.
    m_a = m_sim.addRouter(QJsonObject{{QStringLiteral("world"), false}, {QStringLiteral("ssid"), "tamrix_a"}});
    m_b = m_sim.addRouter(QJsonObject{{QStringLiteral("world"), false}, {QStringLiteral("ssid"), "tamrix_b"}});
    // The strings from addRouter serve as lookup keys and also as gateway addresses and expected
    // host names, so no case can run with an empty one.
    QVERIFY(!m_a.isEmpty() && !m_b.isEmpty());
}

// Sets up three WLAN situations at once: tamrix_a has a network and a profile, tamrix_b a network
// without a profile, and faraway a profile whose SSID no network carries. The argument lists the
// routers reached by cable; an empty list leaves the WLAN as the sole way to one.
void TestRouterReconnect::resetMachine(const QStringList &wiredGateways)
{
    // The four values go in with a single arg() call, which replaces all places in one pass. With
    // m_a as the first router, %1 becomes its MAC and %2 its address; %3 and %4 do the same for
    // m_b.
    const QByteArray wlan = QStringLiteral(R"({"networks": [
        {"ssid": "tamrix_a", "bssids": ["%1"], "auth": "open", "gateway": "%2"},
        {"ssid": "tamrix_b", "bssids": ["%3"], "auth": "open", "gateway": "%4"}],
      "profiles": [
        {"name": "tamrix_a", "ssid": "tamrix_a", "auth": "open"},
        {"name": "faraway", "ssid": "tamrix_faraway", "auth": "open"}]})")
                                .arg(mac(m_a), m_a, mac(m_b), m_b)
                                .toUtf8();
    setWlan(wlan);
    setGateways(wiredGateways);
    // Cleared after the set-up steps, so that the entries counted later come from the operation
    // under test.
    standin::clearJournal();
}

// Runs before every test and every data row. Faults go first, then the connections must drain, and
// the request list is emptied after that: a request still under way from the case before could
// otherwise be counted in the next one.
void TestRouterReconnect::init()
{
    m_sim.clearFaults();
    QVERIFY(QTest::qWaitFor([&] { return m_sim.busyConnections() == 0; }, 10000));
    m_sim.clearRequests();
    m_log.clear();
}

// Both rows run the same body, so a null and an empty profile name must lead to the same result:
// no connection attempt, discovery at once.
void TestRouterReconnect::withoutProfileOnlyDiscovers_data()
{
    QTest::addColumn<QString>("profile");
    QTest::newRow("null") << QString();
    QTest::newRow("empty") << QString(QLatin1String(""));
}

void TestRouterReconnect::withoutProfileOnlyDiscovers()
{
    QFETCH(QString, profile);
    resetMachine({m_a});
    // The first two numbers are the delay before a retry in milliseconds and the highest number of
    // retries. The test owns the operation, and the smart pointer deletes it even when a check
    // leaves the function early.
    std::unique_ptr<AsyncOp> op(bean().reconnectRouter(3000, 10, mac(m_a), profile, true));
    QCOMPARE(waitStatus(op.get()), int(StatusOk));
    // Two views of the same rule: the machine saw no connection request, and the operation logged
    // no attempt either.
    QVERIFY(standin::readJournal(QStringLiteral("wlan.connect")).isEmpty());
    QCOMPARE(m_log.countStarting(QStringLiteral("connectProfile")), 0);
    QCOMPARE(m_log.count(QStringLiteral("discover router %1").arg(mac(m_a))), 1);
    QVariantMap router;
    QVERIFY(RouterOp::matchedRouter(op->values(), &router));
    QCOMPARE(router.value(QStringLiteral("soapHostName")).toString(), m_a);
}

void TestRouterReconnect::missingProfileEndsAtOnce()
{
    // The wanted router is on the cable, so a discovery would find it. The case thus proves that
    // an unknown profile ends the operation before any discovery, and that none of the ten allowed
    // retries is used.
    resetMachine({m_a});
    std::unique_ptr<AsyncOp> op(bean().reconnectRouter(3000, 10, mac(m_a), QStringLiteral("nosuch"), true));
    QCOMPARE(waitStatus(op.get()), int(StatusWlanProfileNotFound));
    QCOMPARE(reconnectLines(m_log), (QStringList{QStringLiteral("connectProfile nosuch"),
                                            QStringLiteral("connectWlanProfile result: -6997"),
                                            QStringLiteral("recreate profile?")}));
    QVERIFY(op->values().isEmpty());
    QCOMPARE(m_sim.requestCount(), 0);
}

void TestRouterReconnect::successPointsAtWantedRouter()
{
    // The cable leads to another router; the WLAN profile to the wanted one.
    resetMachine({m_b});
    // The MAC is given in lower case, while the result below must carry the router's own spelling:
    // the match may not depend on the case of letters.
    std::unique_ptr<AsyncOp> op(bean().reconnectRouter(3000, 10, mac(m_a).toLower(), QStringLiteral("tamrix_a"), true));
    QCOMPARE(waitStatus(op.get()), int(StatusOk));
    const QList<QJsonObject> connects = standin::readJournal(QStringLiteral("wlan.connect"));
    // One connection and, further down, no retry line: the first attempt has to be enough.
    QCOMPARE(connects.size(), 1);
    // The whole entry is searched as text, so the check does not depend on the key that holds the
    // name.
    QVERIFY(QJsonDocument(connects.first()).toJson().contains("tamrix_a"));
    QVariantMap router;
    QVERIFY(RouterOp::matchedRouter(op->values(), &router));
    QCOMPARE(router.value(QStringLiteral("soapHostName")).toString(), m_a);
    QCOMPARE(router.value(QStringLiteral("newwlanmacaddress")).toString(), mac(m_a));
    QCOMPARE(router.value(QStringLiteral("newssid")).toString(), QStringLiteral("tamrix_a"));
    QCOMPARE(m_log.countStarting(QStringLiteral("retry")), 0);
}

// Discovery itself succeeds here, hence its result 0, but no router has the wanted MAC, hence
// index -1. That counts as a failed attempt and uses up a retry.
void TestRouterReconnect::otherRouterOnlyIsAFailure()
{
    resetMachine({m_b});
    std::unique_ptr<AsyncOp> op(bean().reconnectRouter(3000, 1, mac(m_a), QString(), true));
    QCOMPARE(waitStatus(op.get()), int(StatusFailed));
    const QString discover = QStringLiteral("discover router %1").arg(mac(m_a));
    // With one retry allowed there are two passes. The first ends with the announcement of the
    // delay, "retry 1/1" appears when the delay is over, the second pass repeats the same three
    // lines, and then the chances are used up.
    QCOMPARE(reconnectLines(m_log), (QStringList{discover, QStringLiteral("discoverRouterSoap result: 0"),
                                            QStringLiteral("matchIndex -1"),
                                            QStringLiteral("retry 1/1 after delay 3000"), QStringLiteral("retry 1/1"),
                                            discover, QStringLiteral("discoverRouterSoap result: 0"),
                                            QStringLiteral("matchIndex -1"), QStringLiteral("no more retry chance!")}));
    QVERIFY(op->values().isEmpty());
}

void TestRouterReconnect::retryLines()
{
    // The profile's network is out of range: every connection fails.
    resetMachine({});
    std::unique_ptr<AsyncOp> op(bean().reconnectRouter(3000, 3, mac(m_a), QStringLiteral("faraway"), false));
    QCOMPARE(waitStatus(op.get()), int(StatusFailed));
    QStringList retries;
    for (const QString &m : reconnectLines(m_log))
        if (m.startsWith(QLatin1String("retry")) || m.startsWith(QLatin1String("no more")))
            retries.append(m);
    QCOMPARE(retries, (QStringList{"retry 1/3 after delay 3000", "retry 1/3", "retry 2/3 after delay 3000", "retry 2/3",
                                   "retry 3/3 after delay 3000", "retry 3/3", "no more retry chance!"}));
    // Three retries after the first attempt make four attempts, in the log as in the machine's
    // journal.
    const QList<qint64> attempts = m_log.times(QStringLiteral("connectProfile faraway"));
    QCOMPARE(attempts.size(), 4);
    QCOMPARE(standin::readJournal(QStringLiteral("wlan.connect")).size(), 4);
    // Starts at 1 because each attempt is compared with the one before, which gives three gaps.
    // Five percent is allowed for timer inaccuracy: a scaled delay of 300 ms passes from 285 ms
    // on. There is no upper limit, so a slow machine does not fail the test.
    for (int i = 1; i < attempts.size(); ++i)
        QVERIFY(attempts.at(i) - attempts.at(i - 1) >= TimeScale::ms(3000) * 95 / 100);
    // Discovery must wait for a successful connection, and here there is none.
    QCOMPARE(m_log.countStarting(QStringLiteral("discover router")), 0);
}

void TestRouterReconnect::abortDuringRetryDelay()
{
    resetMachine({});
    std::unique_ptr<AsyncOp> op(bean().reconnectRouter(3000, 3, mac(m_a), QStringLiteral("faraway"), false));
    QSignalSpy finished(op.get(), &AsyncOp::finished);
    // The announcement is logged when the delay begins, so the abort below falls inside the delay
    // and not into a connection attempt.
    QVERIFY(QTest::qWaitFor([&] { return m_log.count(QStringLiteral("retry 1/3 after delay 3000")) == 1; }, 10000));
    op->abort();
    // The watch lasts four delays, long enough for a timer that survived the abort to show itself.
    // An aborted operation may neither retry nor emit finished.
    QVERIFY(!happensWithin(
        [&] { return m_log.count(QStringLiteral("retry 1/3")) > 0 || finished.count() > 0; },
        TimeScale::ms(3000) * 4));
    QCOMPARE(m_log.countStarting(QStringLiteral("connectProfile")), 1);
}

void TestRouterReconnect::deleteWhileDiscovering()
{
    resetMachine({m_a});
    // The hanging answer keeps the discovery open, so that the operation can be deleted in the
    // middle of it.
    m_sim.addFault(fault(m_a, QStringLiteral("WLANConfiguration#GetInfo"), QStringLiteral("hang")));
    // A plain pointer, because deleteLeavesNothing takes the operation over; a smart pointer would
    // delete it a second time.
    AsyncOp *op = bean().reconnectRouter(3000, 10, mac(m_a), QString(), true);
    // One open connection and two recorded requests mark the moment when the discovery is held up.
    // Deleting earlier would test a different state.
    QVERIFY(QTest::qWaitFor([&] { return m_sim.busyConnections(m_a) == 1 && m_sim.requestCount(m_a) == 2; }, 5000));
    QVERIFY(deleteLeavesNothing(op, m_sim));
}

QTEST_MAIN(TestRouterReconnect)
#include "tst_router_reconnect.moc"
