// The router simulator as the client sees it: its answers to every action
// the system sends, the configuration session, commits and restarts in the
// shared world, fault counting and the request record.
#include "tests/router/SoapTestKit.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace {

// Given to the rig, this makes the answers predictable: the serial number expected below,
// PXRC2D3E4F5, ends in the last eight digits of it.
const QString kMac = QStringLiteral("A0B1C2D3E4F5");
// The router refuses a set action without every one of its arguments.
const QStringList kWlanArgs{"NewSSID", "NewRegion", "NewChannel", "NewWirelessMode"};
const QStringList kStaticArgs{"NewAddressingType", "NewExternalIPAddress", "NewSubnetMask",
                              "NewDefaultGateway", "NewPrimaryDNS", "NewSecondaryDNS"};
const QStringList kConnectionArgs{"NewConnectionType", "NewISPLoginname", "NewISPPassword", "NewConnectionMode",
                                  "Newidletimer", "NewConnectionID", "NewPPTPMyIP", "NewPPTPServerIP",
                                  "NewBigpondAuthServer", "NewPrimaryDNS", "NewSecondaryDNS", "NewNATEnable"};

// Values for the arguments: the given ones first, the rest empty.
QStringList padded(QStringList values, const QStringList &names)
{
    // Two values for the twelve kConnectionArgs, for example, get ten null strings added. A list
    // already long enough comes back unchanged.
    while (values.size() < names.size())
        values.append(QString());
    return values;
}

// Looked up by the router's MAC because the network name is what the tests change. With no match
// the result is an empty object.
QJsonObject worldNetwork(const QString &mac)
{
    for (const QJsonValue &n : standin::World::get("wlan.networks").toArray())
        if (n.toObject().value("bssids").toArray().contains(mac))
            return n.toObject();
    return QJsonObject();
}

QJsonObject worldHost(const QString &address)
{
    return standin::World::read().value("hosts").toObject().value(address).toObject();
}

// Writes the connection straight into the shared world, as if the PC had joined that WiFi. The
// time is stored as a double, the number type of JSON values here.
void associate(const QString &ssid, const QString &bssid)
{
    standin::World::set("wlan.connection", QJsonObject{{"ssid", ssid}, {"bssid", bssid}, {"profile", ssid},
                                                       {"since", double(standin::nowMs())}});
}

} // namespace

class TestSoapSimulator : public QObject
{
    Q_OBJECT
private slots:
    void init() { standin::World::update([](QJsonObject &doc) { doc = QJsonObject(); }); }
    void actions_data();
    void actions();
    void sessionIdMustMatch();
    void commitChangesTheWorld_data();
    void commitChangesTheWorld();
    void renameOutsideTheApplication();
    void rebootTakesTheRouterDown();
    void faultCounting_data();
    void faultCounting();
    void requestRecord();
    void connectionsAndPower();
};

// Codes expected here: 000 for an action that ran, 401 for a set action or ConfigurationFinished
// outside a session, 501 for an unknown action. The defaults of a new router, such as the name
// tamrix_new, appear where actions() gives no other setting.
void TestSoapSimulator::actions_data()
{
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<bool>("inSession");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QVariantMap>("fields"); // a subset of the answer; "~re" matches a pattern

    const QStringList wlan4 = kWlanArgs;
    const QStringList wlan4v{"tamrix0042", "Europe", "6", "300Mbps"};
    QTest::newRow("DeviceInfo GetInfo") << "DeviceInfo" << "GetInfo" << QStringList() << QStringList() << false
                                        << "000"
                                        << QVariantMap{{"NewModelName", "PX-R3200"}, {"NewFirmwareVersion", "V1.0.4.26"},
                                                       {"NewSerialNumber", "PXRC2D3E4F5"}};
    // The rig starts with an uptime of 90061 s = 86400 + 3600 + 60 + 1, so 1 day 01:01:01. The
    // pattern allows seconds 01 to 09, since the clock runs on before the answer.
    QTest::newRow("GetSysUpTime") << "DeviceInfo" << "GetSysUpTime" << QStringList() << QStringList() << false
                                  << "000" << QVariantMap{{"SysUpTime", "~^1 day 01:01:0[1-9]$"}};
    QTest::newRow("WLANConfiguration GetInfo")
        << "WLANConfiguration" << "GetInfo" << QStringList() << QStringList() << false << "000"
        << QVariantMap{{"NewSSID", "tamrix_new"}, {"NewRegion", "Europe"}, {"NewChannel", "Auto"},
                       {"NewWirelessMode", "300Mbps"}, {"NewWPAEncryptionModes", "None"},
                       {"NewWLANMACAddress", kMac}};
    QTest::newRow("GetWPASecurityKeys") << "WLANConfiguration" << "GetWPASecurityKeys" << QStringList()
                                        << QStringList() << false << "000"
                                        << QVariantMap{{"NewWPAPassphrase", ""}};
    QTest::newRow("LANConfigSecurity GetInfo") << "LANConfigSecurity" << "GetInfo" << QStringList() << QStringList()
                                               << false << "000" << QVariantMap{{"NewPassword", "admin"}};
    QTest::newRow("SetWLANNoSecurity in session") << "WLANConfiguration" << "SetWLANNoSecurity" << wlan4 << wlan4v
                                                  << true << "000" << QVariantMap();
    QTest::newRow("SetWLANNoSecurity outside a session") << "WLANConfiguration" << "SetWLANNoSecurity" << wlan4
                                                         << wlan4v << false << "401" << QVariantMap();
    QTest::newRow("SetWLANWPAPSKByPassphrase")
        << "WLANConfiguration" << "SetWLANWPAPSKByPassphrase"
        << (wlan4 + QStringList{"NewWPAEncryptionModes", "NewWPAPassphrase"})
        << (wlan4v + QStringList{"WPA2-PSK", "plumcorridor"}) << true << "000" << QVariantMap();
    QTest::newRow("SetConfigPassword in session") << "LANConfigSecurity" << "SetConfigPassword"
                                                  << QStringList{"NewPassword"} << QStringList{"x"} << true << "000"
                                                  << QVariantMap();
    QTest::newRow("SetConfigPassword outside a session") << "LANConfigSecurity" << "SetConfigPassword"
                                                         << QStringList{"NewPassword"} << QStringList{"x"} << false
                                                         << "401" << QVariantMap();
    QTest::newRow("SetIPInterfaceInfo") << "WANIPConnection" << "SetIPInterfaceInfo"
                                        << kStaticArgs << padded({"Static", "127.9.9.9"}, kStaticArgs) << true << "000" << QVariantMap();
    QTest::newRow("SetConnectionType") << "WANIPConnection" << "SetConnectionType"
                                       << kConnectionArgs << padded({"PPPoE", "user"}, kConnectionArgs) << true << "000" << QVariantMap();
    // Static is not a fixed answer: it comes from the wanDetect setting that actions() gives the
    // router.
    QTest::newRow("SetSmartWizardDetection") << "WANIPConnection" << "SetSmartWizardDetection" << QStringList()
                                             << QStringList() << true << "000"
                                             << QVariantMap{{"NewConnectionType", "Static"}};
    QTest::newRow("ConfigurationFinished outside a session")
        << "DeviceConfig" << "ConfigurationFinished" << QStringList{"NewStatus"} << QStringList{"ChangesApplied"}
        << false << "401" << QVariantMap();
    QTest::newRow("ConfigurationFinished in session")
        << "DeviceConfig" << "ConfigurationFinished" << QStringList{"NewStatus"} << QStringList{"ChangesApplied"}
        << true << "000" << QVariantMap();
    QTest::newRow("unknown action") << "DeviceInfo" << "Reticulate" << QStringList() << QStringList() << false
                                    << "501" << QVariantMap();
}

void TestSoapSimulator::actions()
{
    QFETCH(QString, service);
    QFETCH(QString, action);
    QFETCH(QStringList, names);
    QFETCH(QStringList, values);
    QFETCH(bool, inSession);
    QFETCH(QString, code);
    QFETCH(QVariantMap, fields);
    SoapRig rig({{"mac", kMac}, {"wanDetect", "Static"}, {"uptime", 90061}});
    // The session has to be opened with the id that the client sends with its later requests, or
    // the action would be answered 401.
    if (inSession)
        QCOMPARE(rig.call("DeviceConfig", "ConfigurationStarted", {"NewSessionID"}, {rig.core.sessionId()})
                     .values.value("responsecode")
                     .toString(),
                 QStringLiteral("000"));
    const Outcome o = rig.call(service, action, names, values);
    // Holds for the 401 and 501 rows too: those answers come with HTTP 200, so the client reports
    // success and the code tells the outcome.
    QCOMPARE(o.status, int(StatusOk));
    QCOMPARE(o.values.value("responsecode").toString(), code);
    const QVariantMap response = o.values.value("response").toMap();
    // Only the listed fields are compared, so a reply may hold more, and an absent one reads as an
    // empty string.
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        const QString want = it.value().toString();
        const QString got = response.value(it.key()).toString();
        if (want.startsWith('~'))
            QVERIFY2(QRegularExpression(want.mid(1)).match(got).hasMatch(), qPrintable(it.key() + "=" + got));
        else
            QCOMPARE(got, want);
    }
    QCOMPARE(rig.last().executed, code == "000");
}

void TestSoapSimulator::sessionIdMustMatch()
{
    SoapRig rig;
    // The session takes its id from the argument; the client's own id, sent with the set actions,
    // is changed separately.
    rig.call("DeviceConfig", "ConfigurationStarted", {"NewSessionID"}, {"AAAAAAAAAAAAAAAAB01"});
    rig.core.setSessionId("CCCCCCCCCCCCCCCCD02");
    const Outcome o = rig.call("WLANConfiguration", "SetWLANNoSecurity", kWlanArgs, padded({"x"}, kWlanArgs));
    QCOMPARE(o.values.value("responsecode").toString(), QStringLiteral("401"));
    // The refused attempt did not end the session: with the right id the same action now succeeds.
    rig.core.setSessionId("AAAAAAAAAAAAAAAAB01");
    QCOMPARE(rig.call("WLANConfiguration", "SetWLANNoSecurity", kWlanArgs, padded({"x"}, kWlanArgs)).values.value("responsecode"),
             QVariant(QStringLiteral("000")));
}

void TestSoapSimulator::commitChangesTheWorld_data()
{
    QTest::addColumn<bool>("onRouter"); // the PC is associated with the router's WiFi
    QTest::newRow("associated with the router") << true;
    QTest::newRow("associated elsewhere") << false;
}

// Opens a session, stages WiFi, password and WAN settings, checks that nothing shows yet, commits,
// then reads the result from the router and from the shared world. The two rows differ in whether
// the PC was using the WiFi that gets renamed.
void TestSoapSimulator::commitChangesTheWorld()
{
    QFETCH(bool, onRouter);
    SoapRig rig({{"mac", kMac}});
    QCOMPARE(worldNetwork(kMac).value("ssid").toString(), QStringLiteral("tamrix_new"));
    QCOMPARE(worldNetwork(kMac).value("gateway").toString(), rig.router);
    QCOMPARE(worldHost(rig.router).value("up").toBool(), true);
    associate(onRouter ? "tamrix_new" : "neighbour", onRouter ? kMac : "0011223344AA");
    // Cleared after the setup, so that the counts at the end cover just the session's effects.
    standin::clearJournal();

    rig.call("DeviceConfig", "ConfigurationStarted", {"NewSessionID"}, {rig.core.sessionId()});
    rig.call("WLANConfiguration", "SetWLANWPAPSKByPassphrase",
             {"NewSSID", "NewRegion", "NewChannel", "NewWirelessMode", "NewWPAEncryptionModes", "NewWPAPassphrase"},
             {"tamrix0042", "Europe", "6", "300Mbps", "WPA2-PSK", "plumcorridor"});
    rig.call("LANConfigSecurity", "SetConfigPassword", {"NewPassword"}, {"mavrouk38z"});
    rig.call("WANIPConnection", "SetConnectionType", kConnectionArgs, padded({"PPPoE", "u"}, kConnectionArgs));
    // Staged only: nothing changed before the commit.
    QCOMPARE(rig.call("WLANConfiguration", "GetInfo").values.value("response").toMap().value("NewSSID").toString(),
             QStringLiteral("tamrix_new"));
    QCOMPARE(worldNetwork(kMac).value("ssid").toString(), QStringLiteral("tamrix_new"));
    QVERIFY(standin::World::get("wlan.connection").isObject());

    rig.call("DeviceConfig", "ConfigurationFinished", {"NewStatus"}, {"ChangesApplied"});
    const QVariantMap info = rig.call("WLANConfiguration", "GetInfo").values.value("response").toMap();
    QCOMPARE(info.value("NewSSID").toString(), QStringLiteral("tamrix0042"));
    QCOMPARE(info.value("NewChannel").toString(), QStringLiteral("6"));
    QCOMPARE(info.value("NewWPAEncryptionModes").toString(), QStringLiteral("WPA2-PSK"));
    QCOMPARE(rig.call("LANConfigSecurity", "GetInfo").values.value("response").toMap().value("NewPassword"),
             QVariant(QStringLiteral("mavrouk38z")));
    QCOMPARE(rig.sim.router(rig.router).value("wan").toObject().value("ConnectionType").toString(),
             QStringLiteral("PPPoE"));
    // The entry is still found by its MAC after the rename. The mode has its own spelling in the
    // world: WPA2-PSK becomes wpa2psk.
    const QJsonObject net = worldNetwork(kMac);
    QCOMPARE(net.value("ssid").toString(), QStringLiteral("tamrix0042"));
    QCOMPARE(net.value("auth").toString(), QStringLiteral("wpa2psk"));
    QCOMPARE(net.value("key").toString(), QStringLiteral("plumcorridor"));
    // The name the PC was joined to no longer exists, so in the first row its connection is gone,
    // with one journal entry for the drop; in the second it stays and nothing is logged.
    QCOMPARE(standin::World::get("wlan.connection").isObject(), !onRouter);
    QCOMPARE(standin::readJournal("wlan.connection").size(), onRouter ? 1 : 0);
    QCOMPARE(standin::readJournal("routersim.commit").size(), 1);
}

void TestSoapSimulator::renameOutsideTheApplication()
{
    SoapRig rig({{"mac", kMac}});
    associate("tamrix_new", kMac);
    // A change made on the router directly needs no session or commit, but has the same effect on
    // the world: new name, PC disconnected.
    QVERIFY(rig.sim.setRouter(rig.router, {{"ssid", "renamed-by-hand"}}));
    QCOMPARE(worldNetwork(kMac).value("ssid").toString(), QStringLiteral("renamed-by-hand"));
    QVERIFY(!standin::World::get("wlan.connection").isObject());
    QVERIFY(!rig.sim.setRouter(rig.router, {{"noSuchField", 1}}));
}

// Follows a restart through its stages: the answer to ConfigurationFinished, the router going
// down, the PC losing its WiFi, the router answering again, and a state with new uptime and no
// session.
void TestSoapSimulator::rebootTakesTheRouterDown()
{
    SoapRig rig({{"mac", kMac}, {"rebootMs", 700}, {"uptime", 5000}});
    associate("tamrix_new", kMac);
    rig.call("DeviceConfig", "ConfigurationStarted", {"NewSessionID"}, {rig.core.sessionId()});
    const Outcome o = rig.call("DeviceConfig", "ConfigurationFinished", {"NewStatus"}, {"RebootRequired"});
    QCOMPARE(o.values.value("responsecode").toString(), QStringLiteral("000"));
    // The reply to the commit goes out before the router drops, so the test waits for the drop and
    // does not expect it at once.
    QVERIFY(QTest::qWaitFor([&] { return !rig.sim.router(rig.router).value("up").toBool(); }, 5000));

    QCOMPARE(rig.call("DeviceInfo", "GetInfo").status, int(StatusHttpFailed));
    const qint64 now = standin::nowMs();
    QVERIFY(qint64(worldHost(rig.router).value("downUntil").toDouble()) > now);
    QVERIFY(qint64(worldNetwork(kMac).value("downUntil").toDouble()) > now);
    QVERIFY(!standin::World::get("wlan.connection").isObject());

    // Each try is a real request; those made while the router is down fail and the wait goes on,
    // for about five seconds at most.
    QVERIFY(QTest::qWaitFor([&] { return rig.call("DeviceInfo", "GetInfo").status == StatusOk; }, 5000));
    // The restart takes 700 ms, but now was read some time after it began; asking for 300 ms
    // leaves 400 ms for that.
    QVERIFY(standin::nowMs() - now >= 300);
    const QString upTime =
        rig.call("DeviceInfo", "GetSysUpTime").values.value("response").toMap().value("SysUpTime").toString();
    // Uptime starts again from zero. Without a reset the 5000 s given above would read 01:23:20 or
    // later.
    QVERIFY2(upTime.startsWith("0 days 00:00:0"), qPrintable(upTime));
    // The marks are removed when the router returns, not left behind with a time in the past.
    QVERIFY(!worldNetwork(kMac).contains("downUntil"));
    QVERIFY(!worldHost(rig.router).contains("downUntil"));
    // The session did not survive the restart.
    QCOMPARE(rig.call("WLANConfiguration", "SetWLANNoSecurity", kWlanArgs, padded({"x"}, kWlanArgs)).values.value("responsecode"),
             QVariant(QStringLiteral("401")));
}

// A count of n spends the fault after n matching calls, while -1 keeps it in force. The action may
// be a bare name or service#action, and router * stands for each router there is.
void TestSoapSimulator::faultCounting_data()
{
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<QString>("outcomes"); // per call of DeviceInfo GetInfo on the first router: F failed, o ok
    QTest::addColumn<bool>("otherRouterHit");

    QTest::newRow("next 2 calls") << QJsonObject{{"kind", "status"}, {"status", 500}, {"count", 2}} << "FFoo"
                                  << false;
    QTest::newRow("always") << QJsonObject{{"kind", "empty"}, {"count", -1}} << "FFFF" << false;
    QTest::newRow("other action") << QJsonObject{{"kind", "empty"}, {"action", "GetSysUpTime"}, {"count", -1}}
                                  << "oooo" << false;
    // Both services have a GetInfo, so this shows that the part before the # counts: DeviceInfo
    // GetInfo is untouched.
    QTest::newRow("other service") << QJsonObject{{"kind", "empty"}, {"action", "WLANConfiguration#GetInfo"},
                                                  {"count", -1}}
                                   << "oooo" << false;
    QTest::newRow("service and action") << QJsonObject{{"kind", "empty"}, {"action", "DeviceInfo#GetInfo"},
                                                       {"count", 1}}
                                        << "Fooo" << false;
    QTest::newRow("every router") << QJsonObject{{"kind", "nonxml"}, {"router", "*"}, {"count", -1}} << "FFFF"
                                  << true;
}

void TestSoapSimulator::faultCounting()
{
    QFETCH(QJsonObject, fault);
    QFETCH(QString, outcomes);
    QFETCH(bool, otherRouterHit);
    SoapRig rig;
    const QString other = rig.sim.addRouter();
    // Rows that name no router are tied to the first one, which is why the second router must
    // answer them normally.
    if (!fault.contains("router"))
        fault.insert("router", rig.router);
    QVERIFY(rig.sim.addFault(fault) > 0);
    QString seen;
    // The length of the pattern sets the number of calls. F stands for any failure: FFoo fails by
    // HTTP status, Fooo by an unreadable body.
    for (int i = 0; i < outcomes.size(); ++i)
        seen += rig.call("DeviceInfo", "GetInfo").status == StatusOk ? 'o' : 'F';
    QCOMPARE(seen, outcomes);
    rig.core.setHost(other);
    QCOMPARE(rig.call("DeviceInfo", "GetInfo").status != StatusOk, otherRouterHit);
}

void TestSoapSimulator::requestRecord()
{
    SoapRig rig;
    const QString file = standin::root() + "/requests.jsonl";
    QFile::remove(file);
    rig.sim.setRecordFile(file);
    rig.core.setSessionId("0000111122223333K11");
    rig.call("DeviceInfo", "GetInfo");
    // The name holds an ampersand, so it travels escaped; the record must give it back as a&b.
    rig.call("WLANConfiguration", "SetWLANNoSecurity", kWlanArgs, {"a&b", "Europe", "6", "300Mbps"});
    const QList<RouterSimRequest> reqs = rig.sim.requests();
    QCOMPARE(reqs.size(), 2);
    const RouterSimRequest &r = reqs.at(1);
    QCOMPARE(reqs.at(0).seq + 1, r.seq);
    QCOMPARE(r.router, rig.router);
    QCOMPARE(r.port, 5000);
    QVERIFY(r.raw.startsWith("POST /soap/server_sa/ HTTP/1.1\r\n"));
    // raw is the request exactly as received: headers, blank line, then the same bytes as body.
    QVERIFY(r.raw.endsWith("\r\n\r\n" + r.body));
    QCOMPARE(r.headers.first().first, QByteArray("Host"));
    QCOMPARE(r.sessionId, QStringLiteral("0000111122223333K11"));
    QCOMPARE(r.service, QStringLiteral("WLANConfiguration"));
    QCOMPARE(r.serviceUrn, QStringLiteral("urn:Pendrax-ROUTER:service:WLANConfiguration:1"));
    // Recorded without the quotes that the header carries on the wire.
    QCOMPARE(r.soapAction, QStringLiteral("urn:Pendrax-ROUTER:service:WLANConfiguration:1#SetWLANNoSecurity"));
    QCOMPARE(r.action, QStringLiteral("SetWLANNoSecurity"));
    QCOMPARE(r.args, (QList<QPair<QString, QString>>{
                         {"NewSSID", "a&b"}, {"NewRegion", "Europe"}, {"NewChannel", "6"}, {"NewWirelessMode", "300Mbps"}}));
    // No session was opened, so the action is refused by code while the HTTP status is 200.
    QCOMPARE(r.status, 200);
    QCOMPARE(r.responseCode, QStringLiteral("401"));

    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The record holds whole requests, which can include passwords, so group and others must not
    // be able to read it.
    QCOMPARE(int(f.permissions() & (QFile::ReadGroup | QFile::ReadOther)), 0);
    const QList<QByteArray> lines = f.readAll().trimmed().split('\n');
    QCOMPARE(lines.size(), 2);
    const QJsonObject j = QJsonDocument::fromJson(lines.at(1)).object();
    // The bytes are stored as base64, since JSON holds text; args is an array of name and value
    // pairs, which keeps their order.
    QCOMPARE(QByteArray::fromBase64(j.value("raw").toString().toLatin1()), r.raw);
    QCOMPARE(j.value("args").toArray().at(0).toArray().at(1).toString(), QStringLiteral("a&b"));
    QCOMPARE(j.value("action").toString(), QStringLiteral("SetWLANNoSecurity"));
    QCOMPARE(j.value("responseCode").toString(), QStringLiteral("401"));
}

void TestSoapSimulator::connectionsAndPower()
{
    SoapRig rig;
    rig.call("DeviceInfo", "GetInfo");
    // The router may close its side a little after the client has its answer, so the count is
    // waited for.
    QVERIFY(QTest::qWaitFor([&] { return rig.sim.openConnections(rig.router) == 0; }, 5000));
    QCOMPARE(rig.sim.connections(rig.router).size(), 1);
    QCOMPARE(rig.sim.connections(rig.router).first().requests, 1);

    rig.sim.addFault({{"kind", "hang"}});
    // invoke() rather than rig.call(), because the test has to act while the request hangs. The
    // operation returned is deleted here once it has finished.
    AsyncOp *op = rig.core.invoke("DeviceInfo", "GetInfo");
    QSignalSpy spy(op, &AsyncOp::finished);
    // Two, because the record still counts the GetInfo answered above. Waiting for it makes sure
    // the request has reached the router before the power goes off.
    QVERIFY(QTest::qWaitFor([&] { return rig.sim.requestCount(rig.router, "GetInfo") == 2; }, 5000));
    QCOMPARE(rig.sim.openConnections(rig.router), 1);
    // Power off: the hung request is cut, the port refuses, the WiFi is gone.
    QVERIFY(rig.sim.setUp(rig.router, false));
    QVERIFY(spy.wait(5000));
    QCOMPARE(op->status(), int(StatusHttpFailed));
    delete op;
    QCOMPARE(rig.call("DeviceInfo", "GetInfo").status, int(StatusHttpFailed));
    QCOMPARE(worldHost(rig.router).value("up").toBool(), false);
    // 1000000 ms is nearly 17 minutes: a router switched off has no time of return in sight,
    // unlike one that restarts.
    QVERIFY(qint64(worldNetwork(rig.sim.router(rig.router).value("mac").toString()).value("downUntil").toDouble())
            > standin::nowMs() + 1000000);
    // The hang was spent on the one call, so with the power back the next request is answered.
    QVERIFY(rig.sim.setUp(rig.router, true));
    QCOMPARE(rig.call("DeviceInfo", "GetInfo").status, int(StatusOk));
    QCOMPARE(worldHost(rig.router).value("up").toBool(), true);
}

QTEST_GUILESS_MAIN(TestSoapSimulator)
#include "tst_soap_simulator.moc"
