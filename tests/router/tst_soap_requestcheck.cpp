// The router's SOAP server checks each request before it runs the action:
// content type, SOAPAction header, envelope version and required arguments.
// Requests sent byte by byte show each refusal on the wire; the system's
// own client shows that what it sends is accepted and that a request short
// of an argument is not.
#include "tests/router/SoapTestKit.h"

#include "router/BasicSoapOp.h"
#include "sim/lib/RouterSimRequest.h"

#include <QJsonObject>
#include <QXmlStreamReader>

namespace {

const QByteArray kSoap11 = "http://schemas.xmlsoap.org/soap/envelope/";
const QByteArray kUrn = "urn:Pendrax-ROUTER:service:DeviceConfig:1";
const QByteArray kClientType = "text/xml; charset=utf-8";
// Built from kUrn, so it has to stay below it: constants in one file are initialised in the order
// they are written. The quotes belong to the header value.
const QByteArray kClientAction = "\"" + kUrn + "#ConfigurationStarted\"";
const QByteArray kAbsent = "-";

// A ConfigurationStarted request as the client writes it, with the given
// header values ("-" leaves the header out), envelope namespace and arguments.
QByteArray request(const QString &address, const QByteArray &contentType, const QByteArray &soapAction,
                   const QByteArray &envelopeNs, const QStringList &names, const QByteArray &bodyOverride)
{
    // One value per name, all alike, since these rows vary which arguments are present and not
    // what they hold.
    QStringList values;
    for (int i = 0; i < names.size(); ++i)
        values.append(QStringLiteral("AAAABBBBCCCCDDDDE01"));
    // The client's own builder writes the body, so the accepted row shows that the router takes
    // what the client really produces.
    QByteArray body = BasicSoapOp::buildEnvelope(QStringLiteral("AAAABBBBCCCCDDDDE01"), QString::fromUtf8(kUrn),
                                                 QStringLiteral("ConfigurationStarted"), names, values)
                          .toUtf8();
    // Swapping the namespace before the length is taken keeps Content-Length right; with kSoap11
    // itself the body does not change.
    body.replace(kSoap11, envelopeNs);
    if (!bodyOverride.isNull())
        body = bodyOverride;
    QByteArray out = "POST /soap/server_sa/ HTTP/1.1\r\nHost: " + address.toUtf8() + ":5000\r\n";
    if (contentType != kAbsent)
        out += "Content-Type: " + contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\naccept: text/xml\r\n";
    if (soapAction != kAbsent)
        out += "soapaction: " + soapAction + "\r\n";
    return out + "connection: close\r\n\r\n" + body;
}

// An element that the reply does not contain leaves its field null, which compares equal to the
// empty string the accepted rows expect.
struct Answer
{
    QByteArray statusLine;
    QString faultCode;      // faultcode text
    QString errorCode;      // UPnPError/errorCode, in the UPnP control namespace
    QString description;    // UPnPError/errorDescription
    QString responseCode;   // ResponseCode directly inside the Body
};

// Walks the body once. Each start tag clears text, so at the end tag of a leaf element text holds
// just that element's content, which goes to the matching field.
Answer read(const QByteArray &reply)
{
    Answer a;
    const int split = reply.indexOf("\r\n\r\n");
    a.statusLine = reply.left(reply.indexOf("\r\n"));
    QXmlStreamReader xml(reply.mid(split + 4));
    int depth = 0;
    QString text;
    // atEnd() is also true after a parse error, so a broken reply ends the loop with the fields
    // found so far.
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            text.clear();
        } else if (token == QXmlStreamReader::Characters) {
            // Appended, because the reader may hand over one element's text in several pieces.
            text += xml.text();
        } else if (token == QXmlStreamReader::EndElement) {
            // Elements named errorCode in another namespace are passed over, so the test also
            // checks the namespace of the fault detail.
            const bool upnp = xml.namespaceUri() == QLatin1String("urn:schemas-upnp-org:control-1-0");
            if (xml.name() == QLatin1String("faultcode"))
                a.faultCode = text;
            else if (upnp && xml.name() == QLatin1String("errorCode"))
                a.errorCode = text;
            else if (upnp && xml.name() == QLatin1String("errorDescription"))
                a.description = text;
            else if (depth == 3 && xml.name() == QLatin1String("ResponseCode"))
                a.responseCode = text;
            // Lowered after the comparisons, so depth still counts the element that is ending:
            // Envelope 1, Body 2, ResponseCode 3.
            --depth;
        }
    }
    return a;
}

} // namespace

class TestSoapRequestCheck : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls init() before each data row as well as each plain test, so the shared world is
    // emptied before the rig adds its router.
    void init() { standin::World::update([](QJsonObject &doc) { doc = QJsonObject(); }); }
    void requestsOnTheWire_data();
    void requestsOnTheWire();
    void argumentsOfEveryAction_data();
    void argumentsOfEveryAction();
};

// Rows differ from the first, accepted one in the thing they test. Headers and envelope version
// are refused with 401, missing arguments or a missing SOAP body with 402; a wrong envelope
// namespace has the fault code VersionMismatch where the others have Client.
void TestSoapRequestCheck::requestsOnTheWire_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("soapAction");
    QTest::addColumn<QByteArray>("envelopeNs");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QByteArray>("body"); // null: the envelope built from the columns before
    QTest::addColumn<QString>("refusal"); // empty: accepted
    QTest::addColumn<QString>("errorCode");
    QTest::addColumn<QString>("faultCode");

    const QStringList id{"NewSessionID"};
    const QByteArray built;
    QTest::newRow("as the client sends it") << kClientType << kClientAction << kSoap11 << id << built << ""
                                            << "" << "";
    QTest::newRow("content type without parameters") << QByteArray("text/xml") << kClientAction << kSoap11 << id
                                                     << built << "" << "" << "";
    // Media types ignore case and the charset may be quoted, so this must pass.
    QTest::newRow("content type in capitals, quoted charset")
        << QByteArray("TEXT/XML; charset=\"utf-8\"") << kClientAction << kSoap11 << id << built << "" << "" << "";
    QTest::newRow("no content type") << kAbsent << kClientAction << kSoap11 << id << built << "content-type"
                                     << "401" << "soap-env:Client";
    QTest::newRow("SOAP 1.2 content type") << QByteArray("application/soap+xml; charset=utf-8") << kClientAction
                                           << kSoap11 << id << built << "content-type" << "401"
                                           << "soap-env:Client";
    // A plain prefix test would let text/xml2 through; the type has to match up to its end or its
    // parameters.
    QTest::newRow("content type that only begins with text/xml")
        << QByteArray("text/xml2") << kClientAction << kSoap11 << id << built << "content-type" << "401"
        << "soap-env:Client";
    QTest::newRow("no soapaction") << kClientType << kAbsent << kSoap11 << id << built << "soapaction-missing"
                                   << "401" << "soap-env:Client";
    QTest::newRow("soapaction without quotes") << kClientType << kUrn + "#ConfigurationStarted" << kSoap11 << id
                                               << built << "soapaction" << "401" << "soap-env:Client";
    // The body still names DeviceConfig, so header and body disagree about the service.
    QTest::newRow("soapaction of another service")
        << kClientType << QByteArray("\"urn:Pendrax-ROUTER:service:DeviceInfo:1#ConfigurationStarted\"")
        << kSoap11 << id << built << "soapaction" << "401" << "soap-env:Client";
    QTest::newRow("soapaction of another action") << kClientType << "\"" + kUrn + "#ConfigurationFinished\""
                                                  << kSoap11 << id << built << "soapaction" << "401"
                                                  << "soap-env:Client";
    QTest::newRow("soapaction in other case") << kClientType << "\"" + kUrn + "#configurationstarted\""
                                              << kSoap11 << id << built << "soapaction" << "401"
                                              << "soap-env:Client";
    // A lenient decoder turns the byte FF into U+FFFD, which is the character EF BF BD in this
    // body. Compared as decoded text the two would agree, so the row pins down that the header is
    // still refused.
    QTest::newRow("soapaction of a byte that is not UTF-8")
        << kClientType << QByteArray("\"urn:x\xff#ConfigurationStarted\"") << kSoap11 << id
        << QByteArray("<s:Envelope xmlns:s=\"" + kSoap11 + "\"><s:Body><m:ConfigurationStarted xmlns:m=\"urn:x"
                      "\xef\xbf\xbd\"><NewSessionID>AAAABBBBCCCCDDDDE01</NewSessionID></m:ConfigurationStarted>"
                      "</s:Body></s:Envelope>")
        << "soapaction" << "401" << "soap-env:Client";
    // The headers are right for SOAP 1.1, so it is the envelope's namespace that is refused.
    QTest::newRow("SOAP 1.2 envelope") << kClientType << kClientAction
                                       << QByteArray("http://www.w3.org/2003/05/soap-envelope") << id << built
                                       << "envelope" << "401" << "soap-env:VersionMismatch";
    QTest::newRow("envelope of another namespace") << kClientType << kClientAction
                                              << QByteArray("http://example.invalid/soap") << id << built
                                              << "envelope" << "401" << "soap-env:VersionMismatch";
    QTest::newRow("argument missing") << kClientType << kClientAction << kSoap11 << QStringList() << built
                                      << "arguments" << "402" << "soap-env:Client";
    // NewSessionId differs in the case of one letter, so argument names are matched exactly.
    QTest::newRow("argument under another name") << kClientType << kClientAction << kSoap11
                                                 << QStringList{"NewSessionId"} << built << "arguments" << "402"
                                                 << "soap-env:Client";
    // The argument is present under its right name, but inside m:Other: it counts when it stands
    // in the action's own element.
    QTest::newRow("argument in an element beside the action")
        << kClientType << kClientAction << kSoap11 << id
        << QByteArray("<s:Envelope xmlns:s=\"" + kSoap11 + "\"><s:Body><m:ConfigurationStarted xmlns:m=\"" + kUrn
                      + "\"/><m:Other xmlns:m=\"" + kUrn + "\"><NewSessionID>AAAABBBBCCCCDDDDE01</NewSessionID>"
                      "</m:Other></s:Body></s:Envelope>")
        << "arguments" << "402" << "soap-env:Client";
    // Good headers and well-formed XML, but no envelope at all; the refusal is body, not envelope.
    QTest::newRow("not a SOAP call") << kClientType << kClientAction << kSoap11 << id
                                     << QByteArray("<html>hello</html>") << "body" << "402" << "soap-env:Client";
}

void TestSoapRequestCheck::requestsOnTheWire()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, soapAction);
    QFETCH(QByteArray, envelopeNs);
    QFETCH(QStringList, names);
    QFETCH(QByteArray, body);
    QFETCH(QString, refusal);
    QFETCH(QString, errorCode);
    QFETCH(QString, faultCode);
    SoapRig rig;
    // An empty refusal is the one sign of an accepted row; the status line, description, code and
    // session state below follow from it.
    const bool accepted = refusal.isEmpty();

    // Sent as raw bytes so that headers can be absent, unquoted or not UTF-8, which a network
    // library would not reliably send as given.
    const QByteArray reply =
        sendRaw(rig.router, 5000, request(rig.router, contentType, soapAction, envelopeNs, names, body));
    const Answer a = read(reply);
    QCOMPARE(a.statusLine, accepted ? QByteArray("HTTP/1.1 200 OK") : QByteArray("HTTP/1.1 500 Internal Server Error"));
    QCOMPARE(a.faultCode, faultCode);
    QCOMPARE(a.errorCode, errorCode);
    // 402 gives Invalid Args and any other code, here 401, gives Invalid Action; an accepted reply
    // has no description, which read() leaves null.
    QCOMPARE(a.description, accepted ? QString() : errorCode == "402" ? "Invalid Args" : "Invalid Action");
    // The refusal carries its code twice, in the UPnPError and as a ResponseCode directly inside
    // the Body.
    QCOMPARE(a.responseCode, accepted ? QStringLiteral("000") : errorCode);
    // A refused action does not take effect: the session stays closed.
    QCOMPARE(rig.sim.router(rig.router).value("session").toObject().value("open").toBool(), accepted);

    const RouterSimRequest rec = rig.last();
    QCOMPARE(rec.refusal, refusal);
    QCOMPARE(rec.toJson().value("refusal").toString(), refusal);
    QCOMPARE(rec.status, accepted ? 200 : 500);
    QCOMPARE(rec.executed, accepted);
    QCOMPARE(rec.responseCode, accepted ? QStringLiteral("000") : errorCode);
    // The detail gives the argument the router looked for, so the row with NewSessionId also
    // expects NewSessionID.
    if (refusal == "arguments")
        QCOMPARE(rec.refusalDetail, QStringLiteral("NewSessionID"));
}

void TestSoapRequestCheck::argumentsOfEveryAction_data()
{
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("names"); // as the router operations and pages send them

    const QStringList wlan{"NewSSID", "NewRegion", "NewChannel", "NewWirelessMode"};
    QTest::newRow("DeviceInfo GetInfo") << "DeviceInfo" << "GetInfo" << QStringList();
    QTest::newRow("GetSysUpTime") << "DeviceInfo" << "GetSysUpTime" << QStringList();
    QTest::newRow("WLANConfiguration GetInfo") << "WLANConfiguration" << "GetInfo" << QStringList();
    QTest::newRow("GetWPASecurityKeys") << "WLANConfiguration" << "GetWPASecurityKeys" << QStringList();
    QTest::newRow("LANConfigSecurity GetInfo") << "LANConfigSecurity" << "GetInfo" << QStringList();
    QTest::newRow("SetSmartWizardDetection") << "WANIPConnection" << "SetSmartWizardDetection" << QStringList();
    QTest::newRow("ConfigurationStarted") << "DeviceConfig" << "ConfigurationStarted"
                                          << QStringList{"NewSessionID"};
    QTest::newRow("ConfigurationFinished") << "DeviceConfig" << "ConfigurationFinished"
                                           << QStringList{"NewStatus"};
    QTest::newRow("SetWLANNoSecurity") << "WLANConfiguration" << "SetWLANNoSecurity" << wlan;
    QTest::newRow("SetWLANWPAPSKByPassphrase")
        << "WLANConfiguration" << "SetWLANWPAPSKByPassphrase"
        << (wlan + QStringList{"NewWPAEncryptionModes", "NewWPAPassphrase"});
    QTest::newRow("SetConfigPassword") << "LANConfigSecurity" << "SetConfigPassword" << QStringList{"NewPassword"};
    QTest::newRow("SetIPInterfaceInfo") << "WANIPConnection" << "SetIPInterfaceInfo"
                                        << QStringList{"NewAddressingType", "NewExternalIPAddress", "NewSubnetMask",
                                                       "NewDefaultGateway", "NewPrimaryDNS", "NewSecondaryDNS"};
    // Newidletimer keeps its lower-case i: names are matched by case, so a tidier spelling would
    // be refused.
    QTest::newRow("SetConnectionType")
        << "WANIPConnection" << "SetConnectionType"
        << QStringList{"NewConnectionType", "NewISPLoginname", "NewISPPassword", "NewConnectionMode",
                       "Newidletimer", "NewConnectionID", "NewPPTPMyIP", "NewPPTPServerIP",
                       "NewBigpondAuthServer", "NewPrimaryDNS", "NewSecondaryDNS", "NewNATEnable"};
}

// An action with n arguments makes n + 1 calls: SetConnectionType has 12 and so 13, GetInfo none
// and so one.
void TestSoapRequestCheck::argumentsOfEveryAction()
{
    QFETCH(QString, service);
    QFETCH(QString, action);
    QFETCH(QStringList, names);
    SoapRig rig;
    // Every argument present, each one empty: accepted.
    QCOMPARE(rig.call(service, action, names, QStringList(names.size(), QString())).status, int(StatusOk));
    // No session has been opened, so a set action may still answer 401 in its ResponseCode;
    // accepted here means HTTP 200 and no refusal.
    QCOMPARE(rig.last().refusal, QString());
    QCOMPARE(rig.last().status, 200);
    // Any one of them left out: refused, and named.
    for (int i = 0; i < names.size(); ++i) {
        QStringList shorter = names;
        shorter.removeAt(i);
        // The refusal comes as HTTP 500, which the client reports as StatusHttpFailed. The
        // remaining arguments hold x, so they cannot be mistaken for absent.
        QCOMPARE(rig.call(service, action, shorter, QStringList(shorter.size(), "x")).status,
                 int(StatusHttpFailed));
        const RouterSimRequest rec = rig.last();
        QCOMPARE(rec.refusal, QStringLiteral("arguments"));
        QCOMPARE(rec.refusalDetail, names.at(i));
        QCOMPARE(rec.executed, false);
    }
}

QTEST_GUILESS_MAIN(TestSoapRequestCheck)
#include "tst_soap_requestcheck.moc"
