// WAN settings change: the request built from each kind of settings map, as
// the router records it, and the numeric ResponseCode rule.
#include "tests/support/RouterOpsKit.h"

using namespace RouterOpsKit;

namespace {
// Shared by the rows that supply it and by the log search in request(), which has to look for the
// same text.
const QString kIspPassword = QStringLiteral("isp-secret-77");

// The map carries no connection type: each row adds its own spelling, and "no type" uses the map
// as it is. Without the second DNS the key is absent, not empty.
QVariantMap staticMap(bool withSecondDns)
{
    QVariantMap m{{"ExternalIPAddress", "127.0.9.2"},
                  {"SubnetMask", "255.255.255.0"},
                  {"DefaultGateway", "127.0.9.1"},
                  {"PrimaryDNS", "127.0.9.53"}};
    if (withSecondDns)
        m.insert(QStringLiteral("SecondaryDNS"), QStringLiteral("127.0.9.54"));
    return m;
}

// The plain DHCP request, with every argument present and all but the type empty. It is also the
// base for the PPPoE row, which replaces the first four entries by position, so their order must
// be kept.
QStringList dhcpArgs()
{
    return {"NewConnectionType=DHCP", "NewISPLoginname=",  "NewISPPassword=",  "NewConnectionMode=",
            "Newidletimer=",          "NewConnectionID=",  "NewPPTPMyIP=",     "NewPPTPServerIP=",
            "NewBigpondAuthServer=",  "NewPrimaryDNS=",    "NewSecondaryDNS=", "NewNATEnable="};
}
} // namespace

class TestRouterWan : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void request_data();
    void request();
    void responseCode_data();
    void responseCode();

private:
    Logger m_logger;
    OpsLog m_log;
    RouterSim m_sim;
    QString m_router;
};

void TestRouterWan::initTestCase()
{
    bean();
    // The session around the request belongs to the pages, not to this test.
    m_router = m_sim.addRouter(
        QJsonObject{{QStringLiteral("world"), false}, {QStringLiteral("requireSession"), false}});
    QVERIFY(!m_router.isEmpty());
    bean().soapCore()->setHost(m_router);
}

// There is no wait for open connections here, as each case already waits for its operation to end.
void TestRouterWan::init()
{
    m_sim.clearFaults();
    m_sim.clearRequests();
    m_log.clear();
}

void TestRouterWan::request_data()
{
    QTest::addColumn<QVariantMap>("settings");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("args");

    // Compared as a whole with the recorded request, so the order of the arguments is checked
    // along with their values.
    const QStringList staticArgs{"NewAddressingType=Static",      "NewExternalIPAddress=127.0.9.2",
                                 "NewSubnetMask=255.255.255.0",   "NewDefaultGateway=127.0.9.1",
                                 "NewPrimaryDNS=127.0.9.53",      "NewSecondaryDNS=127.0.9.54"};
    QVariantMap s = staticMap(true);
    s.insert("ConnectionType", "Static");
    QTest::newRow("Static") << s << "SetIPInterfaceInfo" << staticArgs;

    s = staticMap(false);
    s.insert("ConnectionType", "STATIC");
    QStringList noSecond = staticArgs;
    // A setting that is absent still appears in the request, with an empty value.
    noSecond.last() = QStringLiteral("NewSecondaryDNS=");
    QTest::newRow("STATIC without second DNS") << s << "SetIPInterfaceInfo" << noSecond;

    // Keys are matched exactly: a lower-case key is not the static address.
    s = staticMap(true);
    s.insert("ConnectionType", "static");
    s.insert("externalipaddress", "127.0.9.99");
    QTest::newRow("static, keys exact") << s << "SetIPInterfaceInfo" << staticArgs;

    QStringList pppoe = dhcpArgs();
    // The positions follow dhcpArgs: type, login name, password, connection mode. The other eight
    // stay empty.
    pppoe[0] = "NewConnectionType=PPPoE";
    pppoe[1] = "NewISPLoginname=dialer@isp";
    pppoe[2] = "NewISPPassword=" + kIspPassword;
    pppoe[3] = "NewConnectionMode=AlwaysOn";
    // Two inputs are deliberately not passed on: the mode "OnDemand" is sent as "AlwaysOn", and
    // the DNS address leaves NewPrimaryDNS empty.
    QTest::newRow("PPPoE") << QVariantMap{{"ConnectionType", "PPPoE"},
                                          {"ISPLoginname", "dialer@isp"},
                                          {"ISPPassword", kIspPassword},
                                          {"ConnectionMode", "OnDemand"},
                                          {"PrimaryDNS", "127.0.9.53"}}
                           << "SetConnectionType" << pppoe;

    QTest::newRow("dhcp") << QVariantMap{{"ConnectionType", "dhcp"}} << "SetConnectionType" << dhcpArgs();
    // The type pptp is sent as plain DHCP, and the login name given with it is dropped.
    QTest::newRow("pptp") << QVariantMap{{"ConnectionType", "pptp"}, {"ISPLoginname", "someone"}}
                          << "SetConnectionType" << dhcpArgs();
    // An empty type also becomes DHCP, and the password must not find its way into the request.
    QTest::newRow("empty type") << QVariantMap{{"ConnectionType", ""}, {"ISPPassword", kIspPassword}}
                                << "SetConnectionType" << dhcpArgs();
    // Addresses alone do not make a static setup; without a type they are left out and DHCP is
    // requested.
    QTest::newRow("no type") << staticMap(true) << "SetConnectionType" << dhcpArgs();
}

void TestRouterWan::request()
{
    QFETCH(QVariantMap, settings);
    QFETCH(QString, action);
    QFETCH(QStringList, args);
    // The operation sends its request plainly, whatever mode was set.
    bean().soapCore()->setWrapMode(true, QString());
    std::unique_ptr<AsyncOp> op(bean().changeRouterWanSettings(settings));
    QCOMPARE(waitStatus(op.get()), int(StatusOk));
    // Exactly one request is expected. A failed comparison leaves the function, so first() below
    // never meets an empty list.
    QCOMPARE(actions(m_sim, m_router), QStringList{"WANIPConnection#" + action});
    QCOMPARE(argList(m_sim.requests(m_router).first()), args);
    // The password may not appear in the log, neither where it is sent (PPPoE) nor where it is
    // given but left out (empty type).
    for (const LogLine &l : m_log.lines(QString()))
        QVERIFY2(!l.message.contains(kIspPassword), qPrintable(l.message));
}

// The rows sit on both sides of the limit: 399 is still accepted, 400 is refused. A code that is
// absent or not a number is treated like a refusal, -1. Trouble below that level keeps its own
// status: HTTP 401 gives -4000, although the code 401 in a good reply gives -1.
void TestRouterWan::responseCode_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QJsonObject>("params");
    QTest::addColumn<int>("status");
    QTest::newRow("code 1 counts") << "rc" << QJsonObject{{"value", "1"}} << 0;
    QTest::newRow("code 399 counts") << "rc" << QJsonObject{{"value", "399"}} << 0;
    // A refusal: the router stored nothing, the setup must not go on as saved.
    QTest::newRow("code 400 refused") << "rc" << QJsonObject{{"value", "400"}} << -1;
    QTest::newRow("code 401 refused") << "rc" << QJsonObject{{"value", "401"}} << -1;
    QTest::newRow("HTTP 401") << "status" << QJsonObject{{"status", 401}} << -4000;
    QTest::newRow("no code") << "rc-absent" << QJsonObject() << -1;
    QTest::newRow("code not a number") << "rc" << QJsonObject{{"value", "busy"}} << -1;
    QTest::newRow("HTTP 500") << "status" << QJsonObject{{"status", 500}} << -4000;
    QTest::newRow("cut reply") << "truncated" << QJsonObject() << -3999;
}

void TestRouterWan::responseCode()
{
    QFETCH(QString, kind);
    QFETCH(QJsonObject, params);
    QFETCH(int, status);
    // The wildcard covers whichever action of the service the operation picks, so the fault does
    // not depend on the type of connection.
    QVERIFY(m_sim.addFault(fault(m_router, QStringLiteral("WANIPConnection#*"), kind, params)) > 0);
    std::unique_ptr<AsyncOp> op(bean().changeRouterWanSettings(QVariantMap{{"ConnectionType", "DHCP"}}));
    QCOMPARE(waitStatus(op.get()), status);
    // The operation delivers no values, on success as on failure; the status is its whole result.
    QVERIFY(op->values().isEmpty());
    // A failed change is not repeated: one request, whatever the answer.
    QCOMPARE(m_sim.requestCount(m_router), 1);
}

QTEST_MAIN(TestRouterWan)
#include "tst_router_wan.moc"
