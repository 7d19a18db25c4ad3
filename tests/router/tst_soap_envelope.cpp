// The request on the wire: envelope bytes, headers, service names, session
// identifier and target URL, as the simulator received them.
#include "tests/router/SoapTestKit.h"

#include "base/RawText.h"
#include "router/BasicSoapOp.h"

#include <QRegularExpression>

namespace {

// Fixed opening of every envelope up to the header element. Lines end in CRLF, and the comparison
// is byte for byte.
const QByteArray kHead = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n"
                         "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">\r\n"
                         "<SOAP-ENV:Header>\r\n";

// Builds the expected body by plain concatenation, without escaping anything. Session and argument
// lines must therefore be passed in already escaped, and each argument line must bring its own
// CRLF. The closing tag has no line end after it.
QByteArray expectedEnvelope(const QByteArray &session, const QByteArray &action, const QByteArray &urn,
                            const QByteArray &argLines)
{
    return kHead + "<SessionID>" + session + "</SessionID>\r\n"
           + "</SOAP-ENV:Header>\r\n<SOAP-ENV:Body>\r\n<M1:" + action + " xmlns:M1=\"" + urn + "\">\r\n"
           + argLines + "</M1:" + action + ">\r\n</SOAP-ENV:Body>\r\n</SOAP-ENV:Envelope>";
}

} // namespace

// Most tests create their own SoapRig, with its own client, simulator and log, send a request and
// read back what the simulator recorded. The tests that need only the text of an envelope call
// BasicSoapOp::buildEnvelope directly. Nothing is shared between tests except the static default
// host name, which targetUrl() restores.
class TestSoapEnvelope : public QObject
{
    Q_OBJECT
private slots:
    void envelopeBytes_data();
    void envelopeBytes();
    void headerSet();
    void serviceNames_data();
    void serviceNames();
    void sessionTakeover_data();
    void sessionTakeover();
    void targetUrl_data();
    void targetUrl();
    void hostCopiedAtInvoke();
    void parentalControlHasNoPrefix();
};

// The expected lines are spelled out in escaped form instead of being computed, so a mistake in
// the escaping cannot hide on both sides. Column sessionXml is the escaped form of session.
void TestSoapEnvelope::envelopeBytes_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QByteArray>("argLines");
    QTest::addColumn<int>("status"); // the router refuses the action without all six arguments
    QTest::addColumn<QString>("session");
    QTest::addColumn<QByteArray>("sessionXml");

    const QString id = QStringLiteral("0123456789ABCDEFX42");
    QTest::newRow("no argument") << QStringList() << QStringList() << QByteArray() << int(StatusHttpFailed)
                                 << id << id.toUtf8();
    QTest::newRow("one argument") << QStringList{"NewSSID"} << QStringList{"tamrix0042"}
                                  << QByteArray("  <NewSSID>tamrix0042</NewSSID>\r\n") << int(StatusHttpFailed)
                                  << id << id.toUtf8();
    // The session identifier is character data like every value.
    QTest::newRow("session identifier escaped")
        << QStringList() << QStringList() << QByteArray() << int(StatusHttpFailed)
        << QStringLiteral("01<3>&6789ABCDEFX42") << QByteArray("01&lt;3&gt;&amp;6789ABCDEFX42");
    // A router's own WiFi name sent back goes out as the bytes it came as.
    QTest::newRow("one argument, bytes not UTF-8")
        << QStringList{"NewSSID"} << QStringList{RawText::decode("a\xFF\xC0\xAF&")}
        << QByteArray("  <NewSSID>a\xFF\xC0\xAF&amp;</NewSSID>\r\n") << int(StatusHttpFailed) << id << id.toUtf8();
    // Six arguments as the static WAN settings send them; markup characters
    // escaped, quotes and placeholders left alone.
    QTest::newRow("six arguments, escaped")
        << QStringList{"NewAddressingType", "NewExternalIPAddress", "NewSubnetMask",
                       "NewDefaultGateway", "NewPrimaryDNS", "NewSecondaryDNS"}
        << QStringList{"Static", "a<b&c>d", "255.255.255.0", "\"q\" 'x'", "%1 %2", ""}
        << QByteArray("  <NewAddressingType>Static</NewAddressingType>\r\n"
                      "  <NewExternalIPAddress>a&lt;b&amp;c&gt;d</NewExternalIPAddress>\r\n"
                      "  <NewSubnetMask>255.255.255.0</NewSubnetMask>\r\n"
                      "  <NewDefaultGateway>\"q\" 'x'</NewDefaultGateway>\r\n"
                      "  <NewPrimaryDNS>%1 %2</NewPrimaryDNS>\r\n"
                      "  <NewSecondaryDNS></NewSecondaryDNS>\r\n")
        << int(StatusOk) << id << id.toUtf8();
}

// Sends the arguments through the client, compares the recorded body with the expected bytes, and
// then checks that buildEnvelope alone yields the same bytes.
void TestSoapEnvelope::envelopeBytes()
{
    QFETCH(QStringList, names);
    QFETCH(QStringList, values);
    QFETCH(QByteArray, argLines);
    QFETCH(int, status);
    QFETCH(QString, session);
    QFETCH(QByteArray, sessionXml);
    SoapRig rig;
    QVERIFY(!rig.router.isEmpty());
    rig.core.setSessionId(session);

    // Each invoke form: none, one pair, lists.
    AsyncOp *op = names.isEmpty() ? rig.core.invoke("WANIPConnection", "SetIPInterfaceInfo")
                  : names.size() == 1
                      ? rig.core.invoke("WANIPConnection", "SetIPInterfaceInfo", names.first(), values.first())
                      : rig.core.invoke("WANIPConnection", "SetIPInterfaceInfo", names, values);
    // A failed status is expected for most rows. The router has recorded the request all the same,
    // so the checks below still have something to compare.
    QCOMPARE(runOp(op).status, status);

    const RouterSimRequest req = rig.last();
    const QByteArray expected = expectedEnvelope(sessionXml, "SetIPInterfaceInfo",
                                                 "urn:Pendrax-ROUTER:service:WANIPConnection:1", argLines);
    QCOMPARE(req.body, expected);
    // The fixed part has ten lines: three in the opening, then session, header end, body start,
    // action start, action end, body end and envelope end. Each argument adds one, so six
    // arguments give 16 lines, which means 15 line ends.
    QCOMPARE(req.body.count("\r\n") + 1, 10 + names.size());
    QVERIFY(!req.body.endsWith('\n'));
    // Still well-formed: the simulator read back the values unchanged (it
    // reads UTF-8 only).
    if (!RawText::hasRawBytes(values.join(QString()))) {
        // Names must come back in the order they were passed, not merely as a set.
        QCOMPARE(req.argNames(), names);
        for (int i = 0; i < names.size(); ++i)
            QCOMPARE(req.arg(names.at(i)), values.at(i));
    }
    // buildEnvelope returns text, and RawText::encode turns it into the bytes to send. This way
    // bytes that are not UTF-8 are compared exactly too.
    QCOMPARE(RawText::encode(BasicSoapOp::buildEnvelope(session,
                                                        "urn:Pendrax-ROUTER:service:WANIPConnection:1",
                                                        "SetIPInterfaceInfo", names, values)),
             expected);
}

// Checks the headers the client sets itself, and that the text in the body survives the round
// trip.
void TestSoapEnvelope::headerSet()
{
    SoapRig rig;
    // Non-ASCII text: the length counts bytes.
    const QString value = QStringLiteral("Grüße-日本-ü");
    QCOMPARE(rig.call("WLANConfiguration", "SetWLANNoSecurity",
                      {"NewSSID", "NewRegion", "NewChannel", "NewWirelessMode"}, {value, "Europe", "6", "300Mbps"})
                 .status,
             int(StatusOk));
    const RouterSimRequest req = rig.last();
    QCOMPARE(req.method, QByteArray("POST"));
    QCOMPARE(req.target, QByteArray("/soap/server_sa/"));
    // The Host header carries the port, because 5000 is not the default port of HTTP.
    QCOMPARE(req.header("Host"), (rig.router + ":5000").toUtf8());

    // Only these headers are compared; others in the request are ignored. The filter disregards
    // case, but the comparison below does not, so spelling, order and duplicates are all covered.
    const QList<QByteArray> ours = {"Content-Type", "Content-Length", "accept", "soapaction", "connection"};
    SimHeaders seen;
    for (const auto &h : req.headers)
        for (const QByteArray &name : ours)
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                seen.append(h);
    const SimHeaders expected = {
        {"Content-Type", "text/xml; charset=utf-8"},
        {"Content-Length", QByteArray::number(req.body.size())},
        {"accept", "text/xml"},
        {"soapaction", "\"urn:Pendrax-ROUTER:service:WLANConfiguration:1#SetWLANNoSecurity\""},
        {"connection", "close"},
    };
    QCOMPARE(seen, expected);
    // Proves that the body holds multi-byte characters. The name has 10 characters but takes 17
    // bytes in UTF-8, so a Content-Length that counted characters would come out 7 too small.
    QVERIFY(req.body.size() > QString::fromUtf8(req.body).size());
    QCOMPARE(req.arg("NewSSID"), value);
}

// A name without a colon is a short name and is put between the fixed prefix and the version 1. In
// these rows, a name that contains a colon is sent exactly as given, whatever its number of parts.
void TestSoapEnvelope::serviceNames_data()
{
    QTest::addColumn<QString>("ns");
    QTest::addColumn<QString>("urn");
    QTest::newRow("short") << "DeviceInfo" << "urn:Pendrax-ROUTER:service:DeviceInfo:1";
    QTest::newRow("short, other service") << "LANConfigSecurity"
                                          << "urn:Pendrax-ROUTER:service:LANConfigSecurity:1";
    QTest::newRow("full urn") << "urn:Pendrax-ROUTER:service:WLANConfiguration:1"
                              << "urn:Pendrax-ROUTER:service:WLANConfiguration:1";
    // Neither the vendor part nor the version is rewritten: the 2 at the end stays.
    QTest::newRow("any five parts") << "urn:other:service:Thing:2" << "urn:other:service:Thing:2";
    QTest::newRow("two parts") << "a:b" << "a:b";
    QTest::newRow("three parts") << "a:b:c" << "a:b:c";
    QTest::newRow("empty parts count") << "a::::" << "a::::";
    // The empty name has no colon, so it is treated as short. Nothing stands between prefix and
    // version, which gives the double colon.
    QTest::newRow("empty name") << "" << "urn:Pendrax-ROUTER:service::1";
}

// The outcome of the call is ignored, since the router need not know these services. Only the
// recorded request matters.
void TestSoapEnvelope::serviceNames()
{
    QFETCH(QString, ns);
    QFETCH(QString, urn);
    SoapRig rig;
    rig.call(ns, "GetInfo");
    const RouterSimRequest req = rig.last();
    // The recorded value has no quotes around it, although the header on the wire does, as
    // headerSet() shows.
    QCOMPARE(req.soapAction, urn + "#GetInfo");
    QCOMPARE(req.serviceUrn, urn);
}

// ConfigurationStarted on DeviceConfig makes the client adopt the first argument value as its
// session identifier. The rows vary one condition at a time; where a condition fails, the
// identifier stays as it was.
void TestSoapEnvelope::sessionTakeover_data()
{
    QTest::addColumn<QString>("ns");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("expected"); // session id of this request and the next

    // The identifier a new rig starts with. sessionTakeover() checks this before it sends
    // anything.
    const QString before = QStringLiteral("5C1F7B30E2D94A6BM48");
    QTest::newRow("short name") << "DeviceConfig" << "ConfigurationStarted" << QStringList{"NewSessionID"}
                                << QStringList{"AAAABBBBCCCCDDDDE01"} << "AAAABBBBCCCCDDDDE01";
    QTest::newRow("full urn") << "urn:Pendrax-ROUTER:service:DeviceConfig:1" << "ConfigurationStarted"
                              << QStringList{"NewSessionID"} << QStringList{"1111222233334444Z99"}
                              << "1111222233334444Z99";
    // The client takes the value by position. The argument called NewSessionID comes second here
    // and is not used.
    QTest::newRow("first value whatever its name")
        << "DeviceConfig" << "ConfigurationStarted" << QStringList{"Other", "NewSessionID"}
        << QStringList{"FIRST", "SECOND"} << "FIRST";
    QTest::newRow("no argument") << "DeviceConfig" << "ConfigurationStarted" << QStringList()
                                 << QStringList() << before;
    // Service and action are matched with case. This name contains colons, so it is also sent
    // unchanged and does not turn into the known one.
    QTest::newRow("urn in other case") << "urn:pendrax-router:service:DeviceConfig:1"
                                       << "ConfigurationStarted" << QStringList{"NewSessionID"}
                                       << QStringList{"X"} << before;
    QTest::newRow("action in other case") << "DeviceConfig" << "configurationStarted"
                                          << QStringList{"NewSessionID"} << QStringList{"X"} << before;
    QTest::newRow("other service") << "DeviceInfo" << "ConfigurationStarted" << QStringList{"NewSessionID"}
                                   << QStringList{"X"} << before;
    QTest::newRow("other action") << "DeviceConfig" << "ConfigurationFinished" << QStringList{"NewStatus"}
                                  << QStringList{"X"} << before;
}

void TestSoapEnvelope::sessionTakeover()
{
    QFETCH(QString, ns);
    QFETCH(QString, action);
    QFETCH(QStringList, names);
    QFETCH(QStringList, values);
    QFETCH(QString, expected);
    SoapRig rig;
    // The rows that expect no change rest on this starting value; if the rig used another one,
    // they would fail for the wrong reason.
    QCOMPARE(rig.core.sessionId(), QStringLiteral("5C1F7B30E2D94A6BM48"));
    rig.call(ns, action, names, values);
    // The request that brings the new identifier already carries it in its own header, so the
    // takeover happens before the envelope is built.
    QCOMPARE(rig.last().sessionId, expected);
    QCOMPARE(rig.core.sessionId(), expected);
    // A second, unrelated request shows that the identifier stays in the client and was not used
    // just once.
    rig.call("DeviceInfo", "GetInfo");
    QCOMPARE(rig.last().sessionId, expected);
}

// The host comes from the client if it has one, otherwise from the application-wide default name.
// The port comes from the client's port list.
void TestSoapEnvelope::targetUrl_data()
{
    QTest::addColumn<QString>("host");        // SoapCore::setHost; "-" for a null string
    QTest::addColumn<QString>("defaultHost"); // the application's setting; "@" for the router
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("url"); // "@" stands for the router's address
    QTest::addColumn<bool>("reachesRouter");

    QTest::newRow("target host") << "@" << "elsewhere.invalid" << 5000
                                 << "http://@:5000/soap/server_sa/" << true;
    QTest::newRow("null host: default name") << "-" << "@" << 5000 << "http://@:5000/soap/server_sa/" << true;
    QTest::newRow("empty host: default name") << "" << "@" << 5000 << "http://@:5000/soap/server_sa/" << true;
    // The port in the default name is dropped: 8080 does not appear in the URL, and the request
    // goes to 5000 from the port list.
    QTest::newRow("default name with a port") << "" << "@:8080" << 5000 << "http://@:5000/soap/server_sa/"
                                              << true;
    // Port 80 is the default for HTTP and is left out of the URL. The simulated router does not
    // get this request, so the URL can be checked only in the log.
    QTest::newRow("port 80 has no port in the url") << "@" << "x" << 80 << "http://@/soap/server_sa/" << false;
}

void TestSoapEnvelope::targetUrl()
{
    QFETCH(QString, host);
    QFETCH(QString, defaultHost);
    QFETCH(int, port);
    QFETCH(QString, url);
    QFETCH(bool, reachesRouter);
    SoapRig rig;
    const QString saved = SoapCore::defaultHostName();
    // The default host name is static and outlasts this rig. It is put back right after the call
    // and before the comparisons, because a failing QCOMPARE returns at once and would leave the
    // changed name to later rows.
    SoapCore::setDefaultHostName(QString(defaultHost).replace("@", rig.router));
    rig.core.setHost(host == "-" ? QString() : QString(host).replace("@", rig.router));
    // A single port leaves nothing to fall back to, so exactly one post line is expected even when
    // the request fails.
    rig.core.impl()->m_ports = {port};
    const Outcome o = rig.call("DeviceInfo", "GetInfo");
    SoapCore::setDefaultHostName(saved);

    QCOMPARE(rig.log.countContaining("post: " + QString(url).replace("@", rig.router)), 1);
    QCOMPARE(rig.sim.requestCount(rig.router), reachesRouter ? 1 : 0);
    QCOMPARE(o.status, reachesRouter ? int(StatusOk) : int(StatusHttpFailed));
}

// An operation keeps the host that was set when invoke was called, for all of its attempts.
// Changing the host afterwards affects only operations created later.
void TestSoapEnvelope::hostCopiedAtInvoke()
{
    SoapRig rig;
    const QString second = rig.sim.addRouter();
    // The first attempt fails on a dead port so that the second attempt of
    // the same request runs after the host was changed.
    const int deadPort = 5999;
    // Both operations try 5999 first and then 5000. By the time the first one makes its second
    // attempt, the client already points at the second router.
    rig.core.impl()->m_ports = {deadPort, 5000};
    AsyncOp *before = rig.core.invoke("DeviceInfo", "GetInfo");
    rig.core.setHost(second);
    AsyncOp *after = rig.core.invoke("DeviceInfo", "GetSysUpTime");
    QCOMPARE(runOp(before).status, int(StatusOk));
    QCOMPARE(runOp(after).status, int(StatusOk));
    QCOMPARE(rig.sim.requestCount(rig.router, "GetInfo"), 1);
    QCOMPARE(rig.sim.requestCount(second, "GetSysUpTime"), 1);
    // Attempts on the dead port never reach the simulator, so only the two successful requests are
    // counted.
    QCOMPARE(rig.sim.requestCount(), 2);
}

// For ParentalControl the action element is written without the M1 prefix and without a namespace
// declaration. No router is involved; the envelope text is enough.
void TestSoapEnvelope::parentalControlHasNoPrefix()
{
    const QString env = BasicSoapOp::buildEnvelope("S", "urn:Pendrax-ROUTER:service:ParentalControl:1",
                                                   "EnableParentalControl", {"NewEnable"}, {"1"});
    QVERIFY(env.contains("<SOAP-ENV:Body>\r\n<EnableParentalControl>\r\n  <NewEnable>1</NewEnable>\r\n"
                         "</EnableParentalControl>\r\n</SOAP-ENV:Body>"));
    QVERIFY(!env.contains("M1:"));
}

// Runs on a QCoreApplication, which supplies the event loop the network needs without requiring a
// display.
QTEST_GUILESS_MAIN(TestSoapEnvelope)
#include "tst_soap_envelope.moc"
