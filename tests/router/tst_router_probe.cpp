// The router probe: three requests to one host without moving the client's
// own target, refusals that stop it, the union of the three answers, and
// abort or deletion while a request is in flight.
#include "tests/support/RouterOpsKit.h"

#include "base/RawText.h"
#include "router/CheckRouterSoapOp.h"

using namespace RouterOpsKit;

namespace {
// The probe sends its requests in this order, and a failed one ends it; the tests cut their
// expected lists from the front of this sequence.
const QString kDeviceInfo = QStringLiteral("DeviceInfo#GetInfo");
const QString kWlanInfo = QStringLiteral("WLANConfiguration#GetInfo");
const QString kUptime = QStringLiteral("DeviceInfo#GetSysUpTime");
} // namespace

// The tests drive the probe directly, without the container's factories: probe() builds and starts
// one, and faults set beforehand decide how the router answers each step. Results are read from
// the operation, while the router's request list shows how far it got. The client's own host
// points to a silent address throughout, so a request that used it instead of the probe's host
// would not reach the router.
class TestRouterProbe : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void answersWithoutMovingTheHost();
    void refusals_data();
    void refusals();
    void unionOfAnswers_data();
    void unionOfAnswers();
    void routerTexts_data();
    void routerTexts();
    void abortDuringSecondStep();
    void deleteWhilePending();

private:
    // The probe is already running when it is returned, so faults must be added before the call.
    // The caller owns it and may delete it at any time.
    std::unique_ptr<CheckRouterSoapOp> probe()
    {
        auto op = std::make_unique<CheckRouterSoapOp>(owner(), m_router);
        op->start();
        return op;
    }

    Logger m_logger;
    OpsLog m_log;
    RouterSim m_sim;
    QString m_router;
};

void TestRouterProbe::initTestCase()
{
    bean();
    m_router = m_sim.addRouter(QJsonObject{{QStringLiteral("world"), false}});
    QVERIFY(!m_router.isEmpty());
}

void TestRouterProbe::init()
{
    m_sim.clearFaults();
    m_sim.clearRequests();
    m_log.clear();
    // The application's own target: no request of the probe may go there.
    bean().soapCore()->setHost(SimAddress::silent(1));
}

void TestRouterProbe::answersWithoutMovingTheHost()
{
    // Slow answers, so the event loop runs between the steps.
    m_sim.addFault(fault(m_router, QStringLiteral("*"), QStringLiteral("delay"), {{"ms", 100}}));
    SoapCore *core = bean().soapCore();
    // The host is compared once right after the start and again at each poll of the wait, so a
    // change that is undone before the probe ends can be seen as well.
    const QString own = core->host();
    auto op = probe();
    QCOMPARE(core->host(), own);
    QStringList seen;
    QVERIFY(QTest::qWaitFor(
        [&] {
            if (core->host() != own)
                seen.append(core->host());
            return op->isFinished();
        },
        10000));
    QVERIFY2(seen.isEmpty(), qPrintable(seen.join(QLatin1Char(' '))));
    QCOMPARE(op->status(), int(StatusOk));
    // Exactly three requests at the router, and none at the client's own target.
    QCOMPARE(actions(m_sim, m_router), (QStringList{kDeviceInfo, kWlanInfo, kUptime}));
    QCOMPARE(m_sim.requestCount(SimAddress::silent(1)), 0);

    const QVariantMap v = op->values();
    QCOMPARE(v.value(QStringLiteral("newwlanmacaddress")).toString(),
             m_sim.router(m_router).value(QStringLiteral("mac")).toString());
    QCOMPARE(v.value(QStringLiteral("newssid")).toString(), QStringLiteral("tamrix_new"));
    QVERIFY(v.contains(QStringLiteral("newmodelname")));
    QVERIFY(v.contains(QStringLiteral("sysuptime")));
    for (auto it = v.constBegin(); it != v.constEnd(); ++it) {
        // Keys arrive in lower case and values as strings, whichever answer they come from;
        // callers may rely on both.
        QCOMPARE(it.key(), it.key().toLower());
        QCOMPARE(it.value().metaType().id(), QMetaType::QString);
    }
}

void TestRouterProbe::refusals_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QJsonObject>("params");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("requests");
    // The log line expected once, or empty where the row does not check one. Its two numbers are
    // the code and whether it could be read as a number: 401 gives "401 1", while a missing code
    // or "abc" gives "0 0".
    QTest::addColumn<QString>("line");

    const QString e1 = QStringLiteral("CheckRouterSoapOp::onGetInfo1Finished() response error: ");
    const QString e2 = QStringLiteral("CheckRouterSoapOp::onGetInfo2Finished() response error: ");
    const QString e3 = QStringLiteral("CheckRouterSoapOp::onGetInfo3Finished() response error: ");
    const QJsonObject none;
    QTest::newRow("info refused 401") << kDeviceInfo << "rc" << QJsonObject{{"value", "401"}} << -1 << 1
                                      << e1 + "401 1";
    QTest::newRow("info without code") << kDeviceInfo << "rc-absent" << none << -1 << 1 << e1 + "0 0";
    QTest::newRow("info code not a number") << kDeviceInfo << "rc" << QJsonObject{{"value", "abc"}} << -1 << 1
                                            << e1 + "0 0";
    // At the first step an HTTP error or a reply that is not XML keeps its own status, -4000 or
    // -3999.
    QTest::newRow("info HTTP 500") << kDeviceInfo << "status" << QJsonObject{{"status", 500}} << -4000 << 1
                                   << QString();
    QTest::newRow("info not XML") << kDeviceInfo << "nonxml" << none << -3999 << 1 << QString();
    QTest::newRow("wlan refused") << kWlanInfo << "rc" << QJsonObject{{"value", "401"}} << -1 << 2
                                  << e2 + "401 1";
    QTest::newRow("wlan not XML") << kWlanInfo << "nonxml" << none << -3999 << 2 << QString();
    // At the last step the kind of failure is lost: an HTTP error, a reply that is not XML and a
    // refused code all end with -1.
    QTest::newRow("uptime HTTP 500") << kUptime << "status" << QJsonObject{{"status", 500}} << -1 << 3
                                     << QString();
    QTest::newRow("uptime not XML") << kUptime << "nonxml" << none << -1 << 3 << QString();
    // Unlike the password commit, the probe does not take code 1 as success.
    QTest::newRow("uptime code 1") << kUptime << "rc" << QJsonObject{{"value", "1"}} << -1 << 3 << e3 + "1 1";
}

void TestRouterProbe::refusals()
{
    QFETCH(QString, action);
    QFETCH(QString, kind);
    QFETCH(QJsonObject, params);
    QFETCH(int, status);
    QFETCH(int, requests);
    QFETCH(QString, line);
    // A fault that was not accepted would let the probe succeed, so this is checked before it
    // starts.
    QVERIFY(m_sim.addFault(fault(m_router, action, kind, params)) > 0);
    auto op = probe();
    QCOMPARE(waitStatus(op.get()), status);
    // The values stay empty even when earlier steps were answered; a caller never sees a partial
    // set from a failed probe.
    QVERIFY(op->values().isEmpty());
    const QStringList all{kDeviceInfo, kWlanInfo, kUptime};
    // Nothing more reaches the router after the failed step.
    QVERIFY(!happensWithin([&] { return actions(m_sim, m_router).size() > requests; }, 300));
    // With 2 requests this expects the device and WLAN steps, with 3 the whole sequence.
    QCOMPARE(actions(m_sim, m_router), all.mid(0, requests));
    if (!line.isEmpty())
        QCOMPARE(m_log.count(line), 1);
}

void TestRouterProbe::unionOfAnswers_data()
{
    // Extra fields put into the answers: action, field name, value. The
    // router's own field is "NewSSID" in the WLAN answer ("tamrix_new").
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");
    // Under the same spelling the earlier answer wins, here the first step over the second.
    QTest::newRow("device answer wins over WLAN answer")
        << kDeviceInfo << "NewSSID" << "from-device" << "from-device";
    QTest::newRow("WLAN answer wins over uptime answer") << kUptime << "NewSSID" << "from-uptime" << "tamrix_new";
    // Different spellings are separate fields until the keys are lowered; then the one that sorts
    // last remains. Capitals sort before small letters, so "newssid" comes after "NewSSID" and
    // replaces it, even within one answer.
    QTest::newRow("case variant sorting later wins") << kWlanInfo << "newssid" << "lower" << "lower";
    // "NEWSSID" sorts before "NewSSID" because "E" comes before "e", so the WLAN answer's value is
    // the one that remains although the device answered first.
    QTest::newRow("earlier case variant sorting first loses")
        << kDeviceInfo << "NEWSSID" << "upper" << "tamrix_new";
    // "newSSID" sorts after "NewSSID" because "n" comes after "N", so this time the added field
    // remains.
    QTest::newRow("earlier case variant sorting later wins")
        << kDeviceInfo << "newSSID" << "device-lower" << "device-lower";
}

void TestRouterProbe::unionOfAnswers()
{
    QFETCH(QString, action);
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, expected);
    QVERIFY(m_sim.addFault(fault(m_router, action, QStringLiteral("duplicate"),
                                 {{"field", field}, {"value", value}}))
            > 0);
    auto op = probe();
    QCOMPARE(waitStatus(op.get()), int(StatusOk));
    // Asked for in the router's spelling although the keys are in lower case, so the lookup must
    // not depend on case.
    QCOMPARE(op->value("NewSSID").toString(), expected);
}

// Texts a hostile router may send for its WiFi name, model and MAC: they
// arrive as the router meant them, byte for byte (also bytes that are not
// UTF-8 and controls that XML has no room for), or the reply is not XML and
// the probe fails; the texts never reach the parser as markup.
void TestRouterProbe::routerTexts_data()
{
    // A row uses one of two ways: a state, which the simulator writes into its answers itself, or
    // a field with raw bytes, which go into the reply as they are.
    QTest::addColumn<QJsonObject>("state");  // router fields
    QTest::addColumn<QString>("field");      // served as raw bytes, when given
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    const QJsonObject none;
    const QString ssid = QStringLiteral("newssid");
    QTest::newRow("markup") << QJsonObject{{"ssid", "<b>big</b><!--x-->"}} << QString() << QByteArray() << 0
                            << ssid << "<b>big</b><!--x-->";
    // The "&amp;" in the name has to come back as these five characters, so the text may be
    // unescaped only once.
    QTest::newRow("XML specials") << QJsonObject{{"ssid", "<>&'\"&amp;"}} << QString() << QByteArray() << 0
                                  << ssid << "<>&'\"&amp;";
    // An XML parser turns a literal CR LF or a lone CR into LF, so these arrive unchanged only if
    // the carriage returns are protected on the way.
    QTest::newRow("CR LF kept") << QJsonObject{{"model", "a\r\nb\rc\nd"}} << QString() << QByteArray() << 0
                                << "newmodelname" << "a\r\nb\rc\nd";
    QTest::newRow("right-to-left marks")
        << QJsonObject{{"ssid", QString::fromUtf16(u"\u202Eexe.\u200Fx")}} << QString() << QByteArray() << 0
        << ssid << QString::fromUtf16(u"\u202Eexe.\u200Fx");
    // The bytes already hold XML escapes: "&lt;i&gt;" has to become "<i>", and "&#13;" with the
    // line feed after it "\r\n".
    QTest::newRow("MAC text with markup and a line break")
        << none << "NewWLANMACAddress" << QByteArray("A0B1&lt;i&gt;&#13;\n") << 0 << "newwlanmacaddress"
        << "A0B1<i>\r\n";
    const QByteArray notUtf8 = QByteArray::fromHex("FFFEC0AF80818283848586878889FA8B8C8D8E8F"
                                                   "909192939495969798999A9B");
    // 32 bytes is the longest name a WiFi network can have. The expected text comes from
    // RawText::decode(), so the probe must map such bytes in the same way.
    QTest::newRow("32 bytes, not UTF-8") << none << "NewSSID" << notUtf8 << 0 << ssid << RawText::decode(notUtf8);
    // The length is given because a plain C string would end at the NUL after one character.
    QTest::newRow("raw NUL") << none << "NewModelName" << QByteArray("a\0b", 3) << 0 << "newmodelname"
                             << QString::fromLatin1("a\0b", 3);
    QTest::newRow("raw ESC") << none << "NewSSID" << QByteArray("a\x1b[0m") << 0 << ssid << "a\x1b[0m";
    QTest::newRow("MAC with a byte not UTF-8")
        << none << "NewWLANMACAddress" << QByteArray("A0B1\xFF") << 0 << "newwlanmacaddress"
        << RawText::decode("A0B1\xFF");
    // From here on the bytes break the markup itself rather than the text in it. The reply then
    // counts as not XML and the probe fails with -3999 and no values.
    QTest::newRow("markup not well formed") << none << "NewSSID" << QByteArray("<b>x") << -3999 << QString()
                                            << QString();
    QTest::newRow("byte not UTF-8 in a tag") << none << "NewSSID" << QByteArray("<b\xFF>x</b\xFF>") << -3999
                                             << QString() << QString();
    QTest::newRow("NUL in a tag") << none << "NewSSID" << QByteArray("<b\0>x</b>", 9) << -3999 << QString()
                                  << QString();
    QTest::newRow("byte not UTF-8 in an attribute")
        << none << "NewSSID" << QByteArray("<b a='\xFF'/>") << -3999 << QString() << QString();
}

void TestRouterProbe::routerTexts()
{
    QFETCH(QJsonObject, state);
    QFETCH(QString, field);
    QFETCH(QByteArray, bytes);
    QFETCH(int, status);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    // Only the fields this row changes are remembered and put back, so the rest of the router's
    // state is left alone.
    const QJsonObject before = m_sim.router(m_router);
    QJsonObject restore;
    for (auto it = state.begin(); it != state.end(); ++it)
        restore.insert(it.key(), before.value(it.key()));
    QVERIFY(m_sim.setRouter(m_router, state));
    if (!field.isEmpty())
        QVERIFY(m_sim.addFault(fault(m_router, QStringLiteral("*"), QStringLiteral("field-bytes"),
                                     {{"field", field}, {"hex", QString::fromLatin1(bytes.toHex())}}))
                > 0);
    auto op = probe();
    // The status is kept and the router restored before anything is compared: a failed QCOMPARE
    // leaves the function at once, and the next rows would start with this row's texts.
    const int got = waitStatus(op.get());
    QVERIFY(m_sim.setRouter(m_router, restore));
    QCOMPARE(got, status);
    if (status == StatusOk)
        QCOMPARE(op->value(key.toUtf8().constData()).toString(), expected);
    else
        QVERIFY(op->values().isEmpty());
}

void TestRouterProbe::abortDuringSecondStep()
{
    m_sim.addFault(fault(m_router, kWlanInfo, QStringLiteral("hang")));
    auto op = probe();
    QSignalSpy finished(op.get(), &AsyncOp::finished);
    // By now the first answer has been processed and the second request is hanging, so the abort
    // falls between two steps.
    QVERIFY(QTest::qWaitFor([&] { return m_sim.requestCount(m_router, kWlanInfo) > 0; }, 5000));
    op->abort();
    QVERIFY(QTest::qWaitFor([&] { return m_sim.busyConnections(m_router) == 0; }, 5000));
    // After the abort the third step must not be sent, and no finished signal may come either.
    QVERIFY(!happensWithin([&] { return m_sim.requestCount(m_router, kUptime) > 0 || finished.count() > 0; },
                           500));
    QVERIFY(op->isAborted());
    // An aborted operation does not count as finished, so callers have to ask for the two states
    // separately.
    QVERIFY(!op->isFinished());
}

void TestRouterProbe::deleteWhilePending()
{
    m_sim.addFault(fault(m_router, kDeviceInfo, QStringLiteral("hang")));
    auto op = probe();
    QVERIFY(QTest::qWaitFor([&] { return m_sim.busyConnections(m_router) > 0; }, 5000));
    // release() hands the probe over to the helper, which deletes it; keeping it in the unique_ptr
    // would delete it twice.
    QVERIFY(deleteLeavesNothing(op.release(), m_sim));
    // Only the hanging request was ever sent; the deletion starts no further step.
    QCOMPARE(m_sim.requestCount(m_router), 1);
}

QTEST_MAIN(TestRouterProbe)
#include "tst_router_probe.moc"
