// Router discovery against four simulated routers: the list of routers that
// answered, the fast path for the wanted MAC, the deadline, and the retries
// of the master operation.
#include "tests/support/RouterOpsKit.h"

#include "router/RouterOp.h"

#include <QElapsedTimer>

using namespace RouterOpsKit;

namespace {
// A probe asks for these two in this order. A fault on the first keeps the second from being sent,
// while a fault on the second strikes where the MAC is read.
const QString kDeviceInfo = QStringLiteral("DeviceInfo#GetInfo");
const QString kWlanInfo = QStringLiteral("WLANConfiguration#GetInfo");

// Takes the plain map of an operation's values, where the list's key is all lower case, while the
// entries keep soapHostName in mixed case. The order of the list is kept, so comparisons with the
// result check the order too. Without a list the result is empty.
QStringList hostsOf(const QVariantMap &values)
{
    QStringList out;
    for (const QVariant &e : values.value(QStringLiteral("fulllist")).toList())
        out.append(e.toMap().value(QStringLiteral("soapHostName")).toString());
    return out;
}
} // namespace

// The tests share four routers that are added once. QtTest calls init() before each test function
// and each data row, so faults, recorded requests and log lines set up or left by one row do not
// count in the next.
class TestRouterDiscovery : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void listsEachRouterOnce();
    void routerMacTextInTheLog_data();
    void routerMacTextInTheLog();
    void fastPath_data();
    void fastPath();
    void deadline_data();
    void deadline();
    void emptyWantedMac_data();
    void emptyWantedMac();
    void masterRetries_data();
    void masterRetries();
    void abortDuringRetryDelay();
    void deleteWhileProbing();
    void matchedRouterStaysInTheList_data();
    void matchedRouterStaysInTheList();

private:
    // Asks the simulator by address, so it works only once m_r[i] is filled. initTestCase() relies
    // on this when it reads mac(2) while adding the fourth router.
    QString mac(int i) const { return m_sim.router(m_r[i]).value(QStringLiteral("mac")).toString(); }

    Logger m_logger;
    OpsLog m_log;
    RouterSim m_sim;
    QString m_r[4]; // .2 to .5 of this test's block
};

// Adds the routers in index order, because the fourth one's configuration needs the MAC of the
// third. The tests name routers by index, so the addresses are checked here: index 0 must end in 2
// and index 3 in 5.
void TestRouterDiscovery::initTestCase()
{
    bean();
    for (int i = 0; i < 4; ++i) {
        QJsonObject config{{QStringLiteral("world"), false}};
        // The fourth router shows the third one's MAC.
        if (i == 3)
            config.insert(QStringLiteral("mac"), mac(2));
        m_r[i] = m_sim.addRouter(config);
        QCOMPARE(m_r[i], SimAddress::blockPrefix() + QString::number(2 + i));
    }
}

void TestRouterDiscovery::init()
{
    m_sim.clearFaults();
    // Connections of the row before must be finished before the requests are cleared. One still in
    // progress could otherwise add a request after the clearing and upset the counts of the next
    // row.
    QVERIFY(QTest::qWaitFor([&] { return m_sim.busyConnections() == 0; }, 10000));
    m_sim.clearRequests();
    m_log.clear();
}

// Five gateways give three routers: m_r[0] is named twice, and m_r[3] shows the same MAC as
// m_r[2]. The expected list follows the order of the gateways and keeps m_r[2] for the shared MAC.
void TestRouterDiscovery::listsEachRouterOnce()
{
    setGateways({m_r[0], m_r[0], m_r[1], m_r[2], m_r[3]});
    std::unique_ptr<AsyncOp> op(bean().discoverRouterSoap(5000, QString(), 0, 5000));
    QCOMPARE(waitStatus(op.get()), int(StatusOk));
    QCOMPARE(hostsOf(op->values()), (QStringList{m_r[0], m_r[1], m_r[2]}));
    QCOMPARE(op->value("matchIndex").toInt(), -1);
    // Every gateway was probed, the doubled one twice.
    QCOMPARE(m_sim.requestCount(m_r[0], kDeviceInfo), 2);
    // Shows that the fourth router was asked as well, so it is absent from the list because of its
    // MAC and not because it was passed over.
    QCOMPARE(m_sim.requestCount(m_r[3], kDeviceInfo), 1);
    QCOMPARE(m_log.count(QStringLiteral("found 3 router(s)")), 1);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(m_log.count(QStringLiteral("%1 [%2]").arg(m_r[i], mac(i))), 1);
    const QVariantMap first = op->value("fullList").toList().value(0).toMap();
    QCOMPARE(first.value(QStringLiteral("newwlanmacaddress")).toString(), mac(0));
}

// A router's MAC text reaches the log; line breaks and escape sequences in
// it must not split or forge a line.
void TestRouterDiscovery::routerMacTextInTheLog_data()
{
    QTest::addColumn<QByteArray>("bytes"); // NewWLANMACAddress as sent
    QTest::addColumn<QString>("shown");    // as the log line carries it
    QTest::addColumn<bool>("wanted");      // looked for by that text: the fast path
    // The carriage return is written as a character reference because an XML parser turns a raw
    // one into a line feed. After parsing, the text holds a real CR LF followed by what looks like
    // a log line of its own.
    const QByteArray forged = "A0B1&#13;\n2013-05-06T07:08:09[   1][   2][ERR][App] forged";
    // The log shows the MAC in upper case, so App becomes APP, and the line break as visible
    // backslash escapes whose own letters stay lower case.
    const QString forgedShown = QStringLiteral("A0B1\\r\\n2013-05-06T07:08:09[   1][   2][ERR][APP] FORGED");
    QTest::newRow("line break, listed") << forged << forgedShown << false;
    QTest::newRow("line break, fast path") << forged << forgedShown << true;
    QTest::newRow("tab and markup") << QByteArray("a0\t&lt;b&gt;") << QStringLiteral("A0\\t<B>") << false;
}

void TestRouterDiscovery::routerMacTextInTheLog()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    QFETCH(bool, wanted);
    setGateways({m_r[0]});
    // The bytes travel as hex, so the references and the raw line break get into the reply exactly
    // as the row gives them.
    m_sim.addFault(fault(m_r[0], kWlanInfo, QStringLiteral("field-bytes"),
                         {{"field", "NewWLANMACAddress"}, {"hex", QString::fromLatin1(bytes.toHex())}}));
    // The text the probe reads back, to be looked for.
    const QString text = QString::fromUtf8(bytes)
                             .replace(QStringLiteral("&#13;"), QStringLiteral("\r"))
                             .replace(QStringLiteral("&lt;"), QStringLiteral("<"))
                             .replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    // The fast path row looks for the parsed text with its real line break, not for the escaped
    // form that the log shows.
    std::unique_ptr<AsyncOp> op(bean().discoverRouterSoap(5000, wanted ? text : QString(), 0, 5000));
    QCOMPARE(waitStatus(op.get()), int(StatusOk));
    // Escaping and upper case belong to the log only: the value handed to the caller is still the
    // text as parsed.
    QCOMPARE(op->value("fullList").toList().value(0).toMap().value(QStringLiteral("newwlanmacaddress")).toString(),
             text);
    // The two ways log the MAC differently: the fast path puts it before the host, the listing
    // puts it in brackets after the host. Both must show the escaped form.
    if (wanted)
        QCOMPARE(m_log.count(QStringLiteral("DiscoverRouterSoapOp fast path for %1 %2").arg(shown, m_r[0])), 1);
    else
        QCOMPARE(m_log.count(QStringLiteral("%1 [%2]").arg(m_r[0], shown)), 1);
    for (const QString &line : m_log.messages())
        QVERIFY2(!line.contains(QLatin1Char('\r')) && !line.contains(QLatin1Char('\n')), qPrintable(line));
}

// One side of the MAC comparison is put in lower case per row, so a match that minded the case
// would fail in one of them.
void TestRouterDiscovery::fastPath_data()
{
    QTest::addColumn<bool>("wantedInLowerCase");
    QTest::addColumn<bool>("reportedInLowerCase");
    QTest::newRow("wanted in lower case") << true << false;
    QTest::newRow("reported in lower case") << false << true;
}

void TestRouterDiscovery::fastPath()
{
    QFETCH(bool, wantedInLowerCase);
    QFETCH(bool, reportedInLowerCase);
    setGateways({m_r[0], m_r[1], m_r[2]});
    // The wanted router is the second; the others answer late.
    m_sim.addFault(fault(m_r[0], kDeviceInfo, QStringLiteral("delay"), {{"ms", 4000}}));
    m_sim.addFault(fault(m_r[2], kDeviceInfo, QStringLiteral("hang")));
    if (reportedInLowerCase) {
        // Two faults together swap the value: the first takes the field out of the reply, the
        // second puts it back in lower case. With the second alone, the reply would still hold the
        // original text.
        m_sim.addFault(fault(m_r[1], kWlanInfo, QStringLiteral("missing"), {{"field", "NewWLANMACAddress"}}));
        m_sim.addFault(fault(m_r[1], kWlanInfo, QStringLiteral("duplicate"),
                             {{"field", "NewWLANMACAddress"}, {"value", mac(1).toLower()}}));
    }
    const QString wanted = wantedInLowerCase ? mac(1).toLower() : mac(1);
    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<AsyncOp> op(bean().discoverRouterSoap(10000, wanted, 0, 5000));
    QCOMPARE(waitStatus(op.get()), int(StatusOk));
    // Three seconds lie below the first router's delay of 4 s and the deadline of 10 s, so an end
    // this early can only come from the match.
    QVERIFY(clock.elapsed() < 3000);
    QCOMPARE(hostsOf(op->values()), QStringList{m_r[1]});
    // The index counts within the returned list, not among the gateways: the wanted router is the
    // second gateway, yet the only entry of the list, hence 0.
    QCOMPARE(op->value("matchIndex").toInt(), 0);
    QCOMPARE(m_log.count(QStringLiteral("DiscoverRouterSoapOp fast path for %1 %2").arg(mac(1), m_r[1])), 1);
    // The slow probes were aborted: their connections closed and they went
    // no further.
    QVERIFY(QTest::qWaitFor([&] { return m_sim.busyConnections() == 0; }, 3000));
    QCOMPARE(actions(m_sim, m_r[0]), QStringList{kDeviceInfo});
    QCOMPARE(actions(m_sim, m_r[2]), QStringList{kDeviceInfo});
}

void TestRouterDiscovery::deadline_data()
{
    QTest::addColumn<QStringList>("gateways");
    QTest::addColumn<QString>("wanted");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("found");
    // Filled in deadline(): index 0 is silent, index 1 answers.
    QTest::newRow("silent host, nothing wanted") << QStringList{"0", "1"} << QString() << 0 << QStringList{"1"};
    // Missing the wanted router is no failure as long as another one answered: the status is 0,
    // and matchIndex stays -1.
    QTest::newRow("silent host is the wanted one") << QStringList{"0", "1"} << "0" << 0 << QStringList{"1"};
    QTest::newRow("only a silent host") << QStringList{"0"} << QString() << -1 << QStringList();
    // An empty gateway list does not end the pass early. It runs to the deadline like the others
    // and then fails with -1.
    QTest::newRow("no gateway") << QStringList() << "1" << -1 << QStringList();
}

// A pass that cannot complete its probes ends at its deadline with what it has found by then. No
// retries are asked for, so the duration and the log lines are those of a single pass.
void TestRouterDiscovery::deadline()
{
    QFETCH(QStringList, gateways);
    QFETCH(QString, wanted);
    QFETCH(int, status);
    QFETCH(QStringList, found);
    // Turns the index text of a row into an address, so "1" becomes m_r[1].
    auto address = [&](const QString &i) { return m_r[i.toInt()]; };
    QStringList list;
    for (const QString &g : gateways)
        list.append(address(g));
    setGateways(list);
    // The silent router still answers the first request and hangs on the one that gives its MAC. A
    // half-finished probe must not bring it into the list.
    m_sim.addFault(fault(m_r[0], kWlanInfo, QStringLiteral("hang")));
    // With 800 ms, the lower bound checked below is 800 * 95 / 100 = 760 ms.
    const int timeoutMs = 800;
    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<AsyncOp> op(
        bean().discoverRouterSoap(timeoutMs, wanted.isEmpty() ? QString() : mac(wanted.toInt()), 0, 5000));
    QCOMPARE(waitStatus(op.get()), status);
    // Timers may fire a little early.
    QVERIFY2(clock.elapsed() >= timeoutMs * 95 / 100, qPrintable(QString::number(clock.elapsed())));
    QStringList expected;
    for (const QString &f : found)
        expected.append(address(f));
    QCOMPARE(hostsOf(op->values()), expected);
    if (status == StatusOk)
        QCOMPARE(op->value("matchIndex").toInt(), -1);
    else
        QCOMPARE(m_log.count(QStringLiteral("No router found!")), 1);
    const QString warning =
        QStringLiteral("DiscoverRouterSoapOp queryGatewayList result EMPTY, seems DHCP not yet ready!");
    // The warning is tied to an empty gateway list. The row with only a silent host fails too, but
    // must not log it.
    QCOMPARE(m_log.count(warning), gateways.isEmpty() ? 1 : 0);
    for (const LogLine &l : m_log.lines())
        if (l.message == warning)
            QCOMPARE(l.level, QStringLiteral("WRN"));
    QVERIFY(QTest::qWaitFor([&] { return m_sim.busyConnections() == 0; }, 3000));
}

// A QString can be empty without being null. Both forms must mean that no particular router is
// wanted.
void TestRouterDiscovery::emptyWantedMac_data()
{
    QTest::addColumn<QString>("wanted");
    QTest::newRow("null") << QString();
    QTest::newRow("empty") << QString(QLatin1String(""));
}

void TestRouterDiscovery::emptyWantedMac()
{
    QFETCH(QString, wanted);
    // A host that refuses at once, a router without any MAC and a router.
    setGateways({SimAddress::silent(0), m_r[0], m_r[1]});
    // This router reports no MAC, so comparing it with an empty wanted one could pass for a match.
    // The test expects no fast path, and the router listed all the same.
    m_sim.addFault(fault(m_r[0], kWlanInfo, QStringLiteral("missing"), {{"field", "NewWLANMACAddress"}}));
    std::unique_ptr<AsyncOp> op(bean().discoverRouterSoap(5000, wanted, 0, 5000));
    QCOMPARE(waitStatus(op.get()), int(StatusOk));
    QCOMPARE(hostsOf(op->values()), (QStringList{m_r[0], m_r[1]}));
    QCOMPARE(op->value("matchIndex").toInt(), -1);
    QCOMPARE(m_log.countStarting(QStringLiteral("DiscoverRouterSoapOp fast path")), 0);
}

void TestRouterDiscovery::masterRetries_data()
{
    QTest::addColumn<bool>("routerAnswers");
    QTest::addColumn<int>("maxRetries");
    QTest::addColumn<int>("passes");
    QTest::addColumn<int>("status");
    // A failing row makes one pass more than its retries: 0 retries give 1 pass, 3 retries give 4.
    QTest::newRow("no retry") << false << 0 << 1 << -1;
    QTest::newRow("three retries") << false << 3 << 4 << -1;
    // A pass that finds any router counts as a success even if the wanted one is not among them,
    // so the three retries stay unused.
    QTest::newRow("another router answers") << true << 3 << 1 << 0;
}

void TestRouterDiscovery::masterRetries()
{
    QFETCH(bool, routerAnswers);
    QFETCH(int, maxRetries);
    QFETCH(int, passes);
    QFETCH(int, status);
    // Probes that fail at once: each pass ends as soon as they reported.
    QStringList gateways{SimAddress::silent(0)};
    if (routerAnswers)
        gateways.append(m_r[0]);
    setGateways(gateways);
    const int delayMs = 300;
    // mac(3) is the MAC shared by m_r[2] and m_r[3]. Neither is a gateway here, so the wanted
    // router can never turn up.
    std::unique_ptr<AsyncOp> op(bean().discoverRouterSoap(5000, mac(3), maxRetries, delayMs));
    QCOMPARE(waitStatus(op.get()), status);

    QList<qint64> starts;
    for (int i = 0; i < passes; ++i) {
        // Passes are numbered from 0 against the number of retries: with three retries the lines
        // run from 0/3 to 3/3, and each must appear exactly once.
        const QList<qint64> t = m_log.times(QStringLiteral("MasterDiscoverRouterSoapOp start %1/%2").arg(i).arg(maxRetries));
        QCOMPARE(t.size(), 1);
        starts.append(t.first());
    }
    QCOMPARE(m_log.countStarting(QStringLiteral("MasterDiscoverRouterSoapOp start")), passes);
    // Measured from start to start, so the gap holds the failed pass and the delay after it. The
    // bound is 300 * 95 / 100 = 285 ms, as timers may fire early.
    for (int i = 1; i < starts.size(); ++i)
        QVERIFY2(starts.at(i) - starts.at(i - 1) >= delayMs * 95 / 100,
                 qPrintable(QStringLiteral("pass %1 after %2 ms").arg(i).arg(starts.at(i) - starts.at(i - 1))));
    // Only passes that are followed by another log these two lines: four passes give three of
    // each, a single pass gives none.
    QCOMPARE(m_log.count(QStringLiteral("MasterDiscoverRouterSoapOp Failed, but will retry later")), passes - 1);
    QCOMPARE(m_log.count(QStringLiteral("MasterDiscoverRouterSoapOp retry now!")), passes - 1);
    QCOMPARE(m_log.count(QStringLiteral("MasterDiscoverRouterSoapOp Failed, no more retry chance!")),
             status == StatusOk ? 0 : 1);
    if (status == StatusOk) {
        QCOMPARE(hostsOf(op->values()), QStringList{m_r[0]});
        QCOMPARE(op->value("matchIndex").toInt(), -1);
    } else {
        QVERIFY(op->values().isEmpty());
    }
}

void TestRouterDiscovery::abortDuringRetryDelay()
{
    setGateways({SimAddress::silent(0)});
    std::unique_ptr<AsyncOp> op(bean().discoverRouterSoap(5000, QString(), 3, 300));
    QSignalSpy finished(op.get(), &AsyncOp::finished);
    // Waits for the first failure to be logged, so that the abort falls into the 300 ms before the
    // second pass.
    QVERIFY(QTest::qWaitFor(
        [&] { return m_log.count(QStringLiteral("MasterDiscoverRouterSoapOp Failed, but will retry later")) == 1; },
        5000));
    op->abort();
    // The start and the failure make two lines so far. A retry would add its own line and a second
    // start, which makes four and passes the bound of 3. The 1000 ms cover the delay more than
    // three times, and finished() must not come after an abort either.
    QVERIFY(!happensWithin(
        [&] { return m_log.countStarting(QStringLiteral("MasterDiscoverRouterSoapOp")) > 3 || finished.count(); },
        1000));
    // Checked apart, because a retry line without a new start would make only three lines and stay
    // within the bound above.
    QCOMPARE(m_log.count(QStringLiteral("MasterDiscoverRouterSoapOp retry now!")), 0);
}

// Deletes the operation while its probes stand at different steps: one waits for its first reply,
// the other for its second. The wait for two requests at m_r[1] makes sure of that.
void TestRouterDiscovery::deleteWhileProbing()
{
    setGateways({m_r[0], m_r[1]});
    m_sim.addFault(fault(m_r[0], kDeviceInfo, QStringLiteral("hang")));
    m_sim.addFault(fault(m_r[1], kWlanInfo, QStringLiteral("hang")));
    AsyncOp *op = bean().discoverRouterSoap(5000, QString(), 3, 300);
    QVERIFY(QTest::qWaitFor([&] { return m_sim.busyConnections() == 2 && m_sim.requestCount(m_r[1]) == 2; }, 5000));
    QVERIFY(deleteLeavesNothing(op, m_sim));
}

void TestRouterDiscovery::matchedRouterStaysInTheList_data()
{
    QTest::addColumn<QVariant>("matchIndex");
    QTest::addColumn<bool>("found");
    QTest::newRow("first") << QVariant(0) << true;
    QTest::newRow("last") << QVariant(1) << true;
    QTest::newRow("none wanted") << QVariant(-1) << false;
    // The list has two entries, so 2 is the first index beyond it.
    QTest::newRow("past the end") << QVariant(2) << false;
    // An invalid QVariant stands for a key that is left out of the values altogether.
    QTest::newRow("missing") << QVariant() << false;
    // QVariant::toInt() gives 0 for text that is no number, as it does for an invalid value.
    // Without a check of the conversion, both rows would pick the first router.
    QTest::newRow("not a number") << QVariant(QStringLiteral("x")) << false;
}

void TestRouterDiscovery::matchedRouterStaysInTheList()
{
    QFETCH(QVariant, matchIndex);
    QFETCH(bool, found);
    const QVariantList list{QVariantMap{{"soapHostName", m_r[0]}}, QVariantMap{{"soapHostName", m_r[1]}}};
    QVariantMap values{{"fulllist", list}};
    if (matchIndex.isValid())
        values.insert(QStringLiteral("matchindex"), matchIndex);
    // Filled beforehand, so that the rows without a match can show that matchedRouter() leaves the
    // caller's map as it was.
    QVariantMap router{{"untouched", true}};
    QCOMPARE(RouterOp::matchedRouter(values, &router), found);
    if (found)
        QCOMPARE(router.value(QStringLiteral("soapHostName")).toString(), m_r[matchIndex.toInt()]);
    else
        QCOMPARE(router, (QVariantMap{{"untouched", true}}));
}

QTEST_MAIN(TestRouterDiscovery)
#include "tst_router_discovery.moc"
