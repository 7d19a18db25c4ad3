// Joining one access point of an open network: the connect request the
// service receives, how each outcome of the attempt is reported, and abort
// or deletion while the operation waits.
#include "tests/platform/WlanTestMachine.h"

#include "base/TimeScale.h"
#include "platform/WlanOps.h"

#include <QElapsedTimer>

namespace {
// Runs connectSsid() against a simulated WLAN service whose state is one JSON document. world()
// and entry() build the inputs, and reset() loads a world into the shared machine before an
// operation is created. The outcome is then read from the operation's status and values, the
// journal of API calls and the log. An operation has to be deleted before live blocks and clients
// are counted, since until then it may still hold some.
const QByteArray kNetworks = R"(
    {"ssid": "tamrix_new", "bssids": ["A0B1C2D3E4F5", "A0B1C2D3E4F6"], "auth": "open", "gateway": "127.0.0.2"},
    {"ssid": "neighbour", "bssids": ["0A0B0C0D0E0F"], "auth": "open", "gateway": "127.0.0.3"},
    {"ssid": "locked", "bssids": ["0A0B0C0D0E10"], "auth": "wpa2psk", "key": "secret-key"})";

// Builds the world for Windows version major.1, so 6 gives 6.1 and 5 gives 5.1. The text in extra
// lands straight before the "networks" key and therefore has to end with a comma. tamrixScript is
// the JSON value of a "connect" key added to the tamrix_new network.
QByteArray world(int major, const QByteArray &extra = QByteArray(), const QByteArray &tamrixScript = QByteArray())
{
    QByteArray networks = kNetworks;
    if (!tamrixScript.isEmpty())
        networks.replace(R"("gateway": "127.0.0.2"})", R"("gateway": "127.0.0.2", "connect": )" + tamrixScript + "}");
    return R"({"windows": {"major": )" + QByteArray::number(major) + R"(, "minor": 1}, "wlan": {)" + extra
        + R"("networks": [)" + networks + "]}}";
}

QVariantMap entry(const QString &ssid, const QByteArray &macHex)
{
    QVariantMap e{{"ssid", ssid}};
    // Null and zero are different inputs: QByteArray() leaves the "mac" key out, while
    // "000000000000" adds six zero bytes.
    if (!macHex.isNull())
        e.insert("mac", QByteArray::fromHex(macHex));
    return e;
}
} // namespace

class TestWlanConnectSsid : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void request_data();
    void request();
    void outcome_data();
    void outcome();
    void stopWhileWaiting_data();
    void stopWhileWaiting();

private:
    std::unique_ptr<WlanTestMachine> m_machine;
};

void TestWlanConnectSsid::initTestCase()
{
    m_machine = std::make_unique<WlanTestMachine>();
    QVERIFY(m_machine->loaded());
}

void TestWlanConnectSsid::request_data()
{
    QTest::addColumn<int>("major");
    QTest::addColumn<QByteArray>("mac");
    QTest::addColumn<QByteArray>("expected"); // the journalled request, as JSON
    QTest::addColumn<bool>("writesProfile");
    QTest::addColumn<QString>("connectedMac");

    // Mode 3 is the discovery of an unsecured network, which names the SSID and no profile. Size
    // 20 is the Windows structure with one address: a 4-byte header, two 4-byte counts and 6
    // address bytes make 18, padded to 20.
    const QByteArray pinned = R"({"mode": 3, "profile": null, "ssid": "tamrix_new", "ssidLength": 10,
        "bssType": 1, "flags": 0, "result": 0, "bssidList": {"type": 128, "revision": 1, "size": 20,
        "entries": 1, "total": 1, "bssids": ["A0B1C2D3E4F6"]}})";
    const QByteArray bySsid = R"({"mode": 3, "profile": null, "ssid": "tamrix_new", "ssidLength": 10,
        "bssType": 1, "flags": 0, "result": 0, "bssidList": null})";
    // Mode 0 connects through a stored profile, so the SSID is null. The row has no ssidLength,
    // which request() takes as a demand that the journal has none either.
    const QByteArray byProfile = R"({"mode": 0, "profile": "tamrix_new", "ssid": null, "bssType": 1,
        "flags": 0, "result": 0, "bssidList": null})";
    QTest::newRow("vista pins the BSSID") << 6 << QByteArray("A0B1C2D3E4F6") << pinned << false
                                          << "A0B1C2D3E4F6";
    // A zero address counts as no choice of access point: the request equals the one without a
    // BSSID, and the join lands on A0B1C2D3E4F5, the first one listed.
    QTest::newRow("vista: zero BSSID sends no list") << 6 << QByteArray("000000000000") << bySsid << false
                                                     << "A0B1C2D3E4F5";
    QTest::newRow("vista: no BSSID sends no list") << 6 << QByteArray() << bySsid << false << "A0B1C2D3E4F5";
    // The address asked for ends in F6, yet the one reported ends in F5: mac tells which access
    // point was joined, not which was wanted.
    QTest::newRow("xp: open profile, profile mode, BSSID ignored")
        << 5 << QByteArray("A0B1C2D3E4F6") << byProfile << true << "A0B1C2D3E4F5";
}

void TestWlanConnectSsid::request()
{
    QFETCH(int, major);
    QFETCH(QByteArray, mac);
    QFETCH(QByteArray, expected);
    QFETCH(bool, writesProfile);
    QFETCH(QString, connectedMac);
    QVERIFY(m_machine->reset(world(major)));
    auto system = m_machine->system();
    QVERIFY(system);
    std::unique_ptr<AsyncOp> op(system->connectSsid(entry(QStringLiteral("tamrix_new"), mac)));
    QVERIFY(WlanTestMachine::finishes(op.get()));
    QCOMPARE(op->status(), 0);
    QCOMPARE(op->value("mac").toString(), connectedMac);

    const QList<QJsonObject> connects = WlanTestMachine::journal("wlan.connect");
    QCOMPARE(connects.size(), 1);
    const QJsonObject want = QJsonDocument::fromJson(expected).object();
    // Compares just the keys named in the row, so the journal may hold more. A key missing from
    // the journal reads as undefined, which is not equal to null, so "profile": null also demands
    // that the key was recorded.
    for (auto it = want.begin(); it != want.end(); ++it)
        QVERIFY2(connects.first().value(it.key()) == it.value(),
                 qPrintable(it.key() + ": " + QJsonDocument(connects.first()).toJson(QJsonDocument::Compact)));
    if (!want.contains("ssidLength"))
        QVERIFY(!connects.first().contains("ssidLength"));

    const QList<QJsonObject> profiles = WlanTestMachine::journal("wlan.setProfile");
    QCOMPARE(profiles.size(), writesProfile ? 1 : 0);
    if (writesProfile) {
        const QJsonObject p = profiles.first();
        QCOMPARE(p.value("flags").toInt(), 0);
        QCOMPARE(p.value("overwrite").toBool(), true);
        QCOMPARE(p.value("securityDescriptor").toBool(), false);
        QCOMPARE(p.value("auth").toString(), QStringLiteral("open"));
        // Ties the connect path to the shared profile builder, with a null passphrase for an open
        // network. The exact text is checked in tst_wlan_profile.cpp.
        QCOMPARE(p.value("xml").toString(), WlanOps::profileXml(QStringLiteral("tamrix_new"), QString()));
        // The profile stays behind.
        standin::wlan::Profile stored;
        QVERIFY(standin::wlan::findProfile(standin::World::read(), QStringLiteral("tamrix_new"), &stored));
        QVERIFY(!stored.secured);
    }
    op.reset();
    QCOMPARE(m_machine->liveBlocks(), 0);
    QCOMPARE(m_machine->liveClients(), 0);
}

void TestWlanConnectSsid::outcome_data()
{
    QTest::addColumn<QByteArray>("world");
    QTest::addColumn<QVariantMap>("entry");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("mac");
    QTest::addColumn<QString>("waitResult"); // the wait's result as logged; empty: no wait
    QTest::addColumn<QString>("logLine");

    const QByteArray onNeighbour = R"("connection": {"ssid": "neighbour", "bssid": "0A0B0C0D0E0F",
        "profile": "neighbour", "mode": 0, "since": 1}, )";
    const QByteArray onFirstAp = R"("connection": {"ssid": "tamrix_new", "bssid": "A0B1C2D3E4F5",
        "profile": "tamrix_new", "mode": 3, "since": 1}, )";
    const QByteArray silence = R"({"outcome": "silence"})";

    // The wait results are those of the Windows API: 1 means that the second handle was signalled,
    // 258 that the time ran out.
    QTest::newRow("success") << world(6) << entry("tamrix_new", "A0B1C2D3E4F5") << 0 << "A0B1C2D3E4F5"
                             << "1" << "connect ssid reason: 0 The operation was successful. [0]";
    // The old association ends first, with a disconnection that the
    // media-specific module reports under the code of a completed attempt.
    QTest::newRow("success replaces another network")
        << world(6, onNeighbour) << entry("tamrix_new", "A0B1C2D3E4F5") << 0 << "A0B1C2D3E4F5" << "1"
        << "connect ssid reason: 0 The operation was successful. [0]";
    QTest::newRow("xp success") << world(5) << entry("tamrix_new", "000000000000") << 0 << "A0B1C2D3E4F5"
                                << "1" << "connect ssid mac: A0B1C2D3E4F5";
    QTest::newRow("ssid not in range") << world(6) << entry("tamrix_gone", QByteArray()) << -1 << QString()
                                       << "1" << "WlanQueryInterface failed 1, err=5023";
    QTest::newRow("pinned BSSID not in range") << world(6) << entry("tamrix_new", "0A0A0A0A0A0A") << -1
                                               << QString() << "1" << "WlanQueryInterface failed 1, err=5023";
    // The network is in range, but the request is for an unsecured one. The attempt ends without
    // an association, so querying the current connection fails with 5023, the Windows code for an
    // invalid state.
    QTest::newRow("secured network is no open network") << world(6) << entry("locked", QByteArray()) << -1
                                                        << QString() << "1"
                                                        << "WlanQueryInterface failed 1, err=5023";
    QTest::newRow("scripted failure") << world(6, {}, R"({"outcome": "fail", "reason": 229378})")
                                      << entry("tamrix_new", QByteArray()) << -1 << QString() << "1"
                                      << "connect ssid: wlanReasonCode: 229378";
    // A bare disconnection must not end the wait, because it may belong to the association being
    // replaced. The row therefore runs into the timeout and then finds no connection to query.
    QTest::newRow("only a disconnect: waits it out") << world(6, {}, R"({"outcome": "disconnect"})")
                                                     << entry("tamrix_new", QByteArray()) << -1 << QString()
                                                     << "258" << "WlanQueryInterface failed 1, err=5023";
    // After a timeout the current connection decides. Here the query succeeds but names neighbour,
    // so the SSID comparison fails.
    QTest::newRow("still on another network") << world(6, onNeighbour, silence)
                                              << entry("tamrix_new", QByteArray()) << -1 << QString() << "258"
                                              << "ssid not match";
    QTest::newRow("still on the other access point") << world(6, onFirstAp, silence)
                                                     << entry("tamrix_new", "A0B1C2D3E4F6") << -1 << QString()
                                                     << "258" << "mac not match";
    // A timeout is no failure in itself: the machine is on tamrix_new and no access point was
    // asked for, so the present association counts as success and supplies the address.
    QTest::newRow("still on the network, nothing pinned") << world(6, onFirstAp, silence)
                                                          << entry("tamrix_new", QByteArray()) << 0
                                                          << "A0B1C2D3E4F5" << "258"
                                                          << "connect ssid mac: A0B1C2D3E4F5";
    // From here on the attempt fails before the wait, so waitResult is empty. Each cause has its
    // own status: -7000 for the radio, -6999 for error 1062, service not active, and -6998 for no
    // interface.
    QTest::newRow("radio off") << world(6, R"("radio": false, )") << entry("tamrix_new", QByteArray()) << -7000
                               << QString() << QString() << "WlanConnect failed, err=2150899714";
    QTest::newRow("registration refused") << world(6, R"("fail": {"WlanRegisterNotification": 1062}, )")
                                          << entry("tamrix_new", QByteArray()) << -6999 << QString() << QString()
                                          << "WlanRegisterNotification failed, err=1062";
    QTest::newRow("no interface") << world(6, R"("interfaces": [], )") << entry("tamrix_new", QByteArray())
                                  << -6998 << QString() << QString() << "Wlan version 1";
}

void TestWlanConnectSsid::outcome()
{
    QFETCH(QByteArray, world);
    QFETCH(QVariantMap, entry);
    QFETCH(int, status);
    QFETCH(QString, mac);
    QFETCH(QString, waitResult);
    QFETCH(QString, logLine);
    QVERIFY(m_machine->reset(world));
    auto system = m_machine->system();
    QVERIFY(system);
    QElapsedTimer timer;
    timer.start();
    std::unique_ptr<AsyncOp> op(system->connectSsid(entry));
    QVERIFY(WlanTestMachine::finishes(op.get()));
    const qint64 elapsed = TimeScale::toSystemMs(timer.elapsed());
    QCOMPARE(op->status(), status);
    QCOMPARE(op->value("mac").toString(), mac);
    // The address is the single value on success. A failure leaves none, not even the address of a
    // wrong access point.
    QCOMPARE(op->values().size(), status == 0 ? 1 : 0);
    const QStringList log = m_machine->messages();
    QVERIFY2(log.contains(logLine), qPrintable(log.join('\n')));
    if (waitResult.isEmpty())
        QVERIFY(!log.join('\n').contains("WaitForMultipleObjects"));
    else
        QVERIFY2(log.contains("WaitForMultipleObjects result " + waitResult), qPrintable(log.join('\n')));
    // Shows that the timeout was really sat out. The elapsed time went through TimeScale first, so
    // 9500 is not a direct reading of the timer.
    if (waitResult == QLatin1String("258"))
        QVERIFY2(elapsed >= 9500, qPrintable(QString::number(elapsed)));
    op.reset();
    QCOMPARE(m_machine->liveBlocks(), 0);
    QCOMPARE(m_machine->liveClients(), 0);
    QCOMPARE(m_machine->badFrees(), 0);
}

void TestWlanConnectSsid::stopWhileWaiting_data()
{
    QTest::addColumn<bool>("abortFirst");
    QTest::newRow("abort, delete later") << true;
    QTest::newRow("delete while blocked") << false;
}

void TestWlanConnectSsid::stopWhileWaiting()
{
    QFETCH(bool, abortFirst);
    // With a silent outcome no event ends the wait, so there is time to stop the operation inside
    // it. The 258 rows of outcome_data() require at least 9500 ms for such a wait.
    QVERIFY(m_machine->reset(world(6, {}, R"({"outcome": "silence"})")));
    auto system = m_machine->system();
    QVERIFY(system);
    m_machine->stopWhileWaiting(system->connectSsid(entry("tamrix_new", QByteArray())), abortFirst);
}

QTEST_GUILESS_MAIN(TestWlanConnectSsid)
#include "tst_wlan_connect_ssid.moc"
