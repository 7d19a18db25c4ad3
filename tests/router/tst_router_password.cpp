// Router password change on a simulated PC: which requests each kind of
// change sends, the old administrator password check, the commit's time
// limit, and the renewal of the PC's WLAN profile with the reconnection.
#include "tests/support/RouterOpsKit.h"

#include "base/TimeScale.h"

using namespace RouterOpsKit;

namespace {
// The order counts: the tests compare these three, followed by the writes, with the router's
// request list position by position.
const QString kReads[] = {QStringLiteral("WLANConfiguration#GetInfo"),
                          QStringLiteral("WLANConfiguration#GetWPASecurityKeys"),
                          QStringLiteral("LANConfigSecurity#GetInfo")};
const QString kStarted = QStringLiteral("DeviceConfig#ConfigurationStarted");
const QString kFinished = QStringLiteral("DeviceConfig#ConfigurationFinished");
const QString kSetWifi = QStringLiteral("WLANConfiguration#SetWLANWPAPSKByPassphrase");
const QString kSetAdmin = QStringLiteral("LANConfigSecurity#SetConfigPassword");
const QString kNewPassphrase = QStringLiteral("new-wifi-secret-9");
const QString kNewAdmin = QStringLiteral("new-admin-secret-8");
// The limit before scaling; it goes through TimeScale::ms() wherever a duration is measured.
const int kCommitLimitMs = 5000;

QStringList reads()
{
    return {kReads[0], kReads[1], kReads[2]};
}
} // namespace

// Each test starts one password change and then compares three records: the requests the router
// received, the router's own state, and the journal and log of what happened on the PC. The router
// and the client's host are set up once, while init() restores the router's passwords and the PC's
// WLAN before every row, since a successful change alters both. Tests that must not run into a
// reconnection call resetMachine(false) to take the WLAN interface away.
class TestRouterPassword : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void nothingToDo();
    void changes_data();
    void changes();
    void commit_data();
    void commit();
    void emptyPassphraseIsAPassphrase();
    void abortDuringCommit();

private:
    void resetMachine(bool wlanInterface);
    QString mac() const { return m_sim.router(m_router).value(QStringLiteral("mac")).toString(); }

    Logger m_logger;
    OpsLog m_log;
    RouterSim m_sim;
    QString m_router;
};

void TestRouterPassword::initTestCase()
{
    bean();
    m_router = m_sim.addRouter(QJsonObject{{QStringLiteral("ssid"), "tamrix_pw"}, {QStringLiteral("channel"), "11"}});
    QVERIFY(!m_router.isEmpty());
    bean().soapCore()->setHost(m_router);
}

// Brings the PC and the router back to the starting point; false leaves the PC with an empty list
// of WLAN interfaces. The WLAN is set before the router, whose network is then put into it again,
// and the journal is cleared last so that it holds only what the operation does.
void TestRouterPassword::resetMachine(bool wlanInterface)
{
    setWlan(wlanInterface ? QByteArray("{}") : QByteArray(R"({"interfaces": []})"));
    setGateways({});
    // Puts the router's network back into the world as it is now.
    QVERIFY(m_sim.setRouter(m_router, QJsonObject{{"ssid", "tamrix_pw"},
                                                  {"security", "None"},
                                                  {"passphrase", ""},
                                                  {"adminPassword", "admin"}}));
    standin::clearJournal();
}

void TestRouterPassword::init()
{
    m_sim.clearFaults();
    // A request still open from the last test would otherwise reach the lists after they are
    // cleared.
    QVERIFY(QTest::qWaitFor([&] { return m_sim.busyConnections() == 0; }, 10000));
    resetMachine(true);
    m_sim.clearRequests();
    m_log.clear();
}

void TestRouterPassword::nothingToDo()
{
    // An old password alone is no change: the passphrase and the new administrator password are
    // both null, so no request is sent, not even the reads.
    std::unique_ptr<AsyncOp> op(bean().changeRouterPassword(QString(), QString(), QString(), QStringLiteral("x")));
    QSignalSpy finished(op.get(), &AsyncOp::finished);
    QVERIFY(!op->isFinished());
    // The line is already there when the factory returns, while the finish comes later through the
    // event loop.
    QCOMPARE(m_log.messages(), QStringList{QStringLiteral("changeRouterPassword nothing to do")});
    QVERIFY(finished.wait(5000));
    QCOMPARE(op->status(), int(StatusOk));
    QCOMPARE(m_sim.requestCount(m_router), 0);
}

void TestRouterPassword::changes_data()
{
    QTest::addColumn<QString>("passphrase");
    QTest::addColumn<QString>("admin");
    QTest::addColumn<QString>("old");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("writes"); // after the three reads

    const QString right = QStringLiteral("admin");
    // Differs from the right password only in the case of one letter, so the rows with it also
    // show that the comparison is case-sensitive.
    const QString wrong = QStringLiteral("Admin");
    // A null string means "not given"; an empty one would count as a value, see
    // emptyPassphraseIsAPassphrase().
    const QString none;
    QTest::newRow("passphrase") << kNewPassphrase << none << none << 0 << QStringList{kStarted, kSetWifi, kFinished};
    QTest::newRow("passphrase, old password ignored")
        << kNewPassphrase << none << wrong << 0 << QStringList{kStarted, kSetWifi, kFinished};
    QTest::newRow("admin, old right") << none << kNewAdmin << right << 0 << QStringList{kStarted, kSetAdmin, kFinished};
    // The old password is checked after the reads and before the session is started: the three
    // reads are expected, but no writes. Leaving the old password out gives the same result as a
    // wrong one.
    QTest::newRow("admin, old wrong") << none << kNewAdmin << wrong << -6995 << QStringList();
    QTest::newRow("admin, old not given") << none << kNewAdmin << none << -6995 << QStringList();
    // Both changes share one session, the passphrase first.
    QTest::newRow("both, old right") << kNewPassphrase << kNewAdmin << right << 0
                                     << QStringList{kStarted, kSetWifi, kSetAdmin, kFinished};
    QTest::newRow("both, old wrong") << kNewPassphrase << kNewAdmin << wrong << -6995 << QStringList();
}

void TestRouterPassword::changes()
{
    QFETCH(QString, passphrase);
    QFETCH(QString, admin);
    QFETCH(QString, old);
    QFETCH(int, status);
    QFETCH(QStringList, writes);
    // The operation's requests are plain, whatever mode was set before.
    bean().soapCore()->setWrapMode(true, QString());
    std::unique_ptr<AsyncOp> op(bean().changeRouterPassword(passphrase, QStringLiteral("never read"), admin, old));
    QCOMPARE(waitStatus(op.get(), 30000), status);
    // A passphrase the router took is reported, whatever the PC does next.
    const QVariantMap taken{{QStringLiteral("wificommitted"), true}};
    QCOMPARE(op->values(), status == StatusOk && !passphrase.isNull() ? taken : QVariantMap());
    // The two numbers are 1 for a value not given and 0 for one given, the administrator password
    // first: a passphrase alone logs "1 0", both together "0 0".
    QCOMPARE(m_log.messages().value(0), QStringLiteral("changeRouterPassword %1 %2")
                                            .arg(admin.isNull() ? 1 : 0)
                                            .arg(passphrase.isNull() ? 1 : 0));
    // Only the beginning is compared, since the reconnection after a new passphrase may add
    // requests of its own. For "both, old right" that is 3 + 4 = 7 requests.
    QCOMPARE(actions(m_sim, m_router).mid(0, 3 + writes.size()), reads() + writes);

    const QJsonObject router = m_sim.router(m_router);
    const bool applied = status == StatusOk;
    QCOMPARE(router.value(QStringLiteral("adminPassword")).toString(),
             applied && !admin.isNull() ? admin : QStringLiteral("admin"));
    QCOMPARE(router.value(QStringLiteral("passphrase")).toString(),
             applied && !passphrase.isNull() ? passphrase : QString());
    if (writes.contains(kSetWifi)) {
        // Taking the first entry is possible because the comparison above has already shown that
        // the request was sent.
        const RouterSimRequest set = requestsFor(m_sim, m_router, QStringLiteral("SetWLANWPAPSKByPassphrase")).first();
        // The name and channel are the ones given to addRouter(), so the request has to carry over
        // what was read and replace only the security mode and the passphrase.
        QCOMPARE(argList(set), (QStringList{"NewSSID=tamrix_pw", "NewRegion=Europe", "NewChannel=11",
                                            "NewWirelessMode=300Mbps", "NewWPAEncryptionModes=WPA2-PSK",
                                            "NewWPAPassphrase=" + passphrase}));
    }

    // A new passphrase renews the PC's profile and brings the PC back to
    // the router; otherwise the PC's WLAN is not touched.
    const bool renewed = applied && !passphrase.isNull();
    const QList<QJsonObject> profiles = standin::readJournal(QStringLiteral("wlan.setProfile"));
    QCOMPARE(profiles.size(), renewed ? 1 : 0);
    // Only whether the PC connected is compared, not how many times it tried.
    QCOMPARE(standin::readJournal(QStringLiteral("wlan.connect")).isEmpty(), !renewed);
    QCOMPARE(m_log.count(QStringLiteral("Now trying to update profile tamrix_pw")), renewed ? 1 : 0);
    if (renewed) {
        QCOMPARE(m_log.count(QStringLiteral("createWlanProfile result: 0")), 1);
        QCOMPARE(m_log.count(QStringLiteral("reconnectRouter result: 0")), 1);
        QCOMPARE(m_log.count(QStringLiteral("discover router %1").arg(mac())), 1);
    }
    // Neither new secret may appear in a log line, so a message that prints a request's arguments
    // would fail here.
    for (const LogLine &l : m_log.lines(QString()))
        QVERIFY2(!l.message.contains(kNewPassphrase) && !l.message.contains(kNewAdmin), qPrintable(l.message));
}

void TestRouterPassword::commit_data()
{
    // A new passphrase on a PC without WLAN: the profile step reports -6998,
    // which still counts as done.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QJsonObject>("params");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("renewal");
    QTest::addColumn<bool>("timesOut");
    // An empty kind adds no fault. The codes 1 and 399 on either side show that an answer other
    // than 0 can still count as done, while 401 is a refusal.
    QTest::newRow("accepted") << QString() << QJsonObject() << 0 << true << false;
    QTest::newRow("answered with code 1") << "rc" << QJsonObject{{"value", "1"}} << 0 << true << false;
    // A commit without an answer ends with success once the time limit is over, and the profile is
    // still renewed.
    QTest::newRow("unanswered") << "hang" << QJsonObject() << 0 << true << true;
    QTest::newRow("answer without code") << "rc-absent" << QJsonObject() << -1 << false << false;
    QTest::newRow("HTTP 500") << "status" << QJsonObject{{"status", 500}} << -4000 << false << false;
    // The router kept its old passphrase: no profile for the new one.
    QTest::newRow("refused 401") << "rc" << QJsonObject{{"value", "401"}} << -1 << false << false;
    QTest::newRow("answered with code 399") << "rc" << QJsonObject{{"value", "399"}} << 0 << true << false;
}

void TestRouterPassword::commit()
{
    QFETCH(QString, kind);
    QFETCH(QJsonObject, params);
    QFETCH(int, status);
    QFETCH(bool, renewal);
    QFETCH(bool, timesOut);
    // Replaces the WLAN that init() has just set up.
    resetMachine(false);
    if (!kind.isEmpty())
        m_sim.addFault(fault(m_router, kFinished, kind, params));
    std::unique_ptr<AsyncOp> op(bean().changeRouterPassword(kNewPassphrase, QString(), QString(), QString()));
    // The clock starts when the commit reaches the router, so the five requests before it do not
    // count towards the limit.
    QVERIFY(QTest::qWaitFor([&] { return m_sim.requestCount(m_router, kFinished) > 0; }, 5000));
    QElapsedTimer sinceCommit;
    sinceCommit.start();
    QCOMPARE(waitStatus(op.get(), TimeScale::ms(kCommitLimitMs) * 3), status);
    const qint64 took = sinceCommit.elapsed();
    // The operation's own limit began a little before this clock, so the measured time may be
    // shorter: with a limit of 5000 ms, anything from 4000 to 7500 passes.
    if (timesOut)
        QVERIFY2(took >= TimeScale::ms(kCommitLimitMs) * 80 / 100, qPrintable(QString::number(took)));
    QVERIFY2(took <= TimeScale::ms(kCommitLimitMs) * 150 / 100, qPrintable(QString::number(took)));
    // The renewal follows the commit's outcome: the rows that fail must not give the PC a
    // passphrase the router may not have taken.
    QCOMPARE(m_log.count(QStringLiteral("Now trying to update profile tamrix_pw")), renewal ? 1 : 0);
    QCOMPARE(m_log.count(QStringLiteral("createWlanProfile result: -6998")), renewal ? 1 : 0);
    // Without a WLAN interface the profile step fails with -6998, and no reconnection may follow
    // it.
    QCOMPARE(m_log.countStarting(QStringLiteral("reconnectRouter")), 0);
    QVERIFY(QTest::qWaitFor([&] { return m_sim.busyConnections() == 0; }, 5000));
}

void TestRouterPassword::emptyPassphraseIsAPassphrase()
{
    resetMachine(false);
    // This string is empty but not null. A null one would take the "nothing to do" path, while
    // this one is sent to the router as an empty argument.
    std::unique_ptr<AsyncOp> op(
        bean().changeRouterPassword(QString(QLatin1String("")), QString(), QString(), QString()));
    QCOMPARE(waitStatus(op.get()), int(StatusOk));
    QCOMPARE(m_log.messages().value(0), QStringLiteral("changeRouterPassword 1 0"));
    QCOMPARE(actions(m_sim, m_router), reads() + (QStringList{kStarted, kSetWifi, kFinished}));
    const RouterSimRequest set = requestsFor(m_sim, m_router, QStringLiteral("SetWLANWPAPSKByPassphrase")).first();
    QCOMPARE(argList(set).last(), QStringLiteral("NewWPAPassphrase="));
    QCOMPARE(m_log.count(QStringLiteral("createWlanProfile result: -6998")), 1);
}

void TestRouterPassword::abortDuringCommit()
{
    m_sim.addFault(fault(m_router, kFinished, QStringLiteral("hang")));
    std::unique_ptr<AsyncOp> op(bean().changeRouterPassword(QString(), QString(), kNewAdmin, QStringLiteral("admin")));
    QSignalSpy finished(op.get(), &AsyncOp::finished);
    // The commit has to be in flight, so that the abort meets both an open request and a running
    // time limit.
    QVERIFY(QTest::qWaitFor([&] { return m_sim.requestCount(m_router, kFinished) > 0; }, 5000));
    op->abort();
    QVERIFY(QTest::qWaitFor([&] { return m_sim.busyConnections() == 0; }, 5000));
    // An unanswered commit would end with success at the limit; waiting for twice that time shows
    // that the abort stopped the limit too.
    QVERIFY(!happensWithin([&] { return finished.count() > 0; }, TimeScale::ms(kCommitLimitMs) * 2));
    QVERIFY(op->isAborted());
}

QTEST_MAIN(TestRouterPassword)
#include "tst_router_password.moc"
