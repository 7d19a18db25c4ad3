// Replies as the router may send them, and what the client makes of them:
// status, ResponseCode and the response map, with the log line it writes.
#include "tests/router/SoapTestKit.h"

#include <QJsonDocument>

namespace {

// The root name fills both the start and the end tag, so another spelling such as s:envelope still
// gives a well-formed document. The two-argument arg() fills both places in one pass, so a percent
// sign followed by a digit inside inner is left as it is.
QString env(const QString &inner, const QString &root = QStringLiteral("s:Envelope"))
{
    return QStringLiteral("<?xml version=\"1.0\"?>\n<%1 xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">%2</%1>")
        .arg(root, inner);
}

// Counting the Envelope as depth 1, the fields in response land at depth 4 and code lands at depth
// 3, beside the action's response element. The rows about ResponseCode rely on this; pass an empty
// code to leave the element out.
QString body(const QString &response, const QString &code = QStringLiteral("<ResponseCode>0</ResponseCode>"))
{
    return env(QStringLiteral("<s:Body>\n<m:GetInfoResponse xmlns:m=\"urn:x\">%1</m:GetInfoResponse>\n%2\n</s:Body>")
                   .arg(response, code));
}

QJsonObject raw(int status, const QString &text)
{
    return {{"kind", "raw"}, {"status", status}, {"body", text}};
}

QJsonObject kind(const QString &k)
{
    return {{"kind", k}};
}

// A 200 reply whose body is exactly these bytes.
QJsonObject bytes200(const QByteArray &body)
{
    // The length counts the body's bytes and the whole reply goes as base64, because a JSON string
    // cannot carry a byte such as 0xFF unchanged.
    const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: "
                            + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";
    return {{"kind", "bytes"}, {"base64", QString::fromLatin1((head + body).toBase64())}};
}

// "null" stands for a null ResponseCode.
const QString kNull = QStringLiteral("null");

} // namespace

// Qt Test runs replies() once for each row of replies_data(). Each test function builds its own
// SoapRig, so counts of requests and log lines start afresh.
class TestSoapReply : public QObject
{
    Q_OBJECT
private slots:
    void replies_data();
    void replies();
    void closeWithoutReplyMeetsTheResend();
    void refusedConnection();
    void secretsStayOutOfTheLog();
};

// Status 0 means the reply could be read, -3999 that a 200 arrived but its body was not a usable
// envelope, -4000 that the request failed or came back with another HTTP status. An empty fault
// object means no fault at all.
void TestSoapReply::replies_data()
{
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("responseCode");
    QTest::addColumn<QVariantMap>("response");
    QTest::addColumn<QString>("logLine");

    // The log line tells how the HTTP exchange ended, not the parse: rows with -3999 still expect
    // post ok.
    const QString ok = "post ok", bad = "post invalid statusCode", net = "post networkError";
    const QVariantMap none;
    // The serial number is not known until the rig has made its router, so replies() puts the real
    // one in place of @serial.
    const QVariantMap simInfo{{"NewModelName", "PX-R3200"}, {"NewDescription", "Pendrax wireless router"},
                              {"NewSerialNumber", "@serial"}, {"NewFirmwareVersion", "V1.0.4.26"}};

    QTest::newRow("fields and code")
        << raw(200, body("\n  <NewSSID>tamrix_new</NewSSID>\n  <NewChannel>6</NewChannel>\n"))
        << 0 << "0" << QVariantMap{{"NewSSID", "tamrix_new"}, {"NewChannel", "6"}} << ok;
    QTest::newRow("simulator's own answer, ResponseCode 000")
        << QJsonObject() << 0 << "000" << simInfo << ok;
    QTest::newRow("empty element after a filled one")
        << raw(200, body("<NewA>x</NewA><NewB></NewB><NewC/>")) << 0 << "0"
        << QVariantMap{{"NewA", "x"}, {"NewB", ""}, {"NewC", ""}} << ok;
    QTest::newRow("later field of a name wins")
        << raw(200, body("<NewA>1</NewA><NewA>2</NewA>")) << 0 << "0" << QVariantMap{{"NewA", "2"}} << ok;
    QTest::newRow("200 with truncated body") << kind("truncated") << -3999 << kNull << none << ok;
    QTest::newRow("200, body cut by a close") << kind("cut") << -3999 << kNull << none << ok;
    QTest::newRow("headers only and closed") << kind("headers-only") << -4000 << kNull << none << net;
    QTest::newRow("500 with a fault") << QJsonObject{{"kind", "status"}, {"status", 500}} << -4000 << kNull
                                      << none << bad;
    QTest::newRow("404") << QJsonObject{{"kind", "status"}, {"status", 404}} << -4000 << kNull << none << bad;
    QTest::newRow("302 is not followed") << QJsonObject{{"kind", "status"}, {"status", 302}} << -4000 << kNull
                                         << none << bad;
    // A fault sent with status 200 counts as a successful call: faultcode and faultstring, at
    // depth 4, become fields, and the caller learns of the refusal from the response code, 401.
    QTest::newRow("200 with a fault body")
        << raw(200, env("<s:Body><s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring>"
                        "</s:Fault><ResponseCode>401</ResponseCode></s:Body>"))
        << 0 << "401" << QVariantMap{{"faultcode", "s:Client"}, {"faultstring", "UPnPError"}} << ok;
    QTest::newRow("no Body") << kind("nobody") << 0 << kNull << none << ok;
    // The empty second argument drops the usual element at depth 3. One inside the action's
    // response is an ordinary field, so the code stays null.
    QTest::newRow("ResponseCode at depth 4")
        << raw(200, body("<NewA>1</NewA><ResponseCode>0</ResponseCode>", ""))
        << 0 << kNull << QVariantMap{{"NewA", "1"}, {"ResponseCode", "0"}} << ok;
    // The name need not match exactly: a letter run into the front of it, and lower case in the
    // next row, are still taken as the response code.
    QTest::newRow("XResponseCode") << raw(200, body("", "<XResponseCode>7</XResponseCode>")) << 0 << "7" << none
                                   << ok;
    QTest::newRow("lower-case responsecode") << raw(200, body("", "<x:responsecode xmlns:x=\"u\">3</x:responsecode>")) << 0
                                             << "3" << none << ok;
    QTest::newRow("ResponseCode empty") << QJsonObject{{"kind", "rc"}, {"value", ""}} << 0 << "" << simInfo << ok;
    QTest::newRow("ResponseCode not numeric") << QJsonObject{{"kind", "rc"}, {"value", "abc"}} << 0 << "abc"
                                              << simInfo << ok;
    QTest::newRow("ResponseCode absent") << kind("rc-absent") << 0 << kNull << simInfo << ok;
    QTest::newRow("lower-case envelope with prefix")
        << raw(200, env("<s:body><m:R xmlns:m=\"u\"><A>1</A></m:R><ResponseCode>0</ResponseCode></s:body>",
                        "s:envelope"))
        << 0 << "0" << QVariantMap{{"A", "1"}} << ok;
    QTest::newRow("entities")
        << raw(200, body("<A>a &amp; b &lt;c&gt; &#x41;&#66;</A>")) << 0 << "0"
        << QVariantMap{{"A", "a & b <c> AB"}} << ok;
    QTest::newRow("CDATA") << raw(200, body("<A><![CDATA[<x>&amp;]]></A>")) << 0 << "0"
                           << QVariantMap{{"A", "<x>&amp;"}} << ok;
    // NewH sits at depth 4 like a real field, so depth alone is not enough: it must be below the
    // Body to count.
    QTest::newRow("header depth 4 is not a field")
        << raw(200, env("<s:Header><H><NewH>h</NewH></H></s:Header><s:Body><m:R xmlns:m=\"u\"><A>1</A></m:R>"
                        "</s:Body>"))
        << 0 << kNull << QVariantMap{{"A", "1"}} << ok;
    // Bytes that are not UTF-8 are kept; a private-use character the router
    // really sent is not taken for one of them.
    QTest::newRow("private-use text beside a byte not UTF-8")
        << bytes200(body("<A>@</A>").toUtf8().replace("@", "\xF3\xB0\x82\x80|\xFF")) << 0 << "0"
        << QVariantMap{{"A", QString::fromUtf8("\xF3\xB0\x82\x80|") + QChar(0xDCFF)}} << ok;
    // E9 is not valid UTF-8 here, but the declaration names ISO-8859-1, where it is an e with an
    // acute accent, so it must be decoded and not kept as a stray byte.
    QTest::newRow("declared Latin-1 keeps its meaning")
        << bytes200("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><s:Envelope xmlns:s=\"u\"><s:Body><m:R "
                    "xmlns:m=\"u\"><A>caf\xE9</A></m:R></s:Body></s:Envelope>")
        << 0 << kNull << QVariantMap{{"A", QString::fromUtf8("caf\xC3\xA9")}} << ok;
    QTest::newRow("wrong root") << kind("wrongroot") << -3999 << kNull << none << ok;
    QTest::newRow("empty body") << kind("empty") << -3999 << kNull << none << ok;
    QTest::newRow("not XML") << kind("nonxml") << -3999 << kNull << none << ok;
    QTest::newRow("unclosed elements") << raw(200, "<s:Envelope xmlns:s=\"u\"><s:Body><A>1</A>") << -3999 << kNull
                                       << none << ok;
    QTest::newRow("duplicated field") << QJsonObject{{"kind", "duplicate"}, {"field", "NewModelName"}, {"value", "X2"}}
                                      << 0 << "000"
                                      << QVariantMap{{"NewModelName", "X2"},
                                                     {"NewDescription", "Pendrax wireless router"},
                                                     {"NewSerialNumber", "@serial"},
                                                     {"NewFirmwareVersion", "V1.0.4.26"}}
                                      << ok;
    QTest::newRow("missing field") << QJsonObject{{"kind", "missing"}, {"field", "NewSerialNumber"}} << 0 << "000"
                                   << QVariantMap{{"NewModelName", "PX-R3200"},
                                                  {"NewDescription", "Pendrax wireless router"},
                                                  {"NewFirmwareVersion", "V1.0.4.26"}}
                                   << ok;
}

void TestSoapReply::replies()
{
    QFETCH(QJsonObject, fault);
    QFETCH(int, status);
    QFETCH(QString, responseCode);
    QFETCH(QVariantMap, response);
    QFETCH(QString, logLine);
    SoapRig rig;
    if (!fault.isEmpty())
        QVERIFY(rig.sim.addFault(fault) > 0);
    for (auto it = response.begin(); it != response.end(); ++it)
        if (it.value() == "@serial")
            it.value() = rig.sim.router(rig.router).value("serial").toString();

    const Outcome o = rig.call("DeviceInfo", "GetInfo");
    QCOMPARE(o.status, status);
    QCOMPARE(rig.log.countContaining("BasicSoapOp::onReplyFinished " + logLine), 1);
    // One request also proves that the client neither followed the 302 nor tried again after a
    // failure.
    QCOMPARE(rig.sim.requestCount(), 1);
    if (status != 0) {
        QVERIFY(o.values.isEmpty());
        return;
    }
    // value() on a missing key gives a null string too, so the key's presence is checked before a
    // null code is accepted.
    QVERIFY(o.values.contains("responsecode"));
    const QString code = o.values.value("responsecode").toString();
    // QString treats null and empty as equal, so QCOMPARE could not tell a missing code from an
    // empty one.
    if (responseCode == kNull)
        QVERIFY(code.isNull());
    else
        QCOMPARE(code, responseCode);
    QCOMPARE(o.values.value("response").toMap(), response);
}

void TestSoapReply::closeWithoutReplyMeetsTheResend()
{
    SoapRig rig;
    rig.sim.addFault({{"kind", "close"}, {"action", "GetInfo"}, {"count", 1}});
    QCOMPARE(rig.call("DeviceInfo", "GetInfo").status, int(StatusHttpFailed));
    // Qt sent the request a second time; the fault covered both.
    const QList<RouterSimRequest> reqs = rig.sim.requests();
    QCOMPARE(reqs.size(), 2);
    QVERIFY(!reqs.at(0).repeat);
    QVERIFY(reqs.at(1).repeat);
    QCOMPARE(reqs.at(1).faults, QStringList{"close"});
    QCOMPARE(rig.log.countContaining("post networkError: 2 ["), 1); // RemoteHostClosedError
    // The fault was one call: the next request is answered.
    QCOMPARE(rig.call("DeviceInfo", "GetInfo").status, int(StatusOk));
}

void TestSoapReply::refusedConnection()
{
    SoapRig rig;
    rig.core.setHost(SimAddress::silent(0));
    QCOMPARE(rig.call("DeviceInfo", "GetInfo").status, int(StatusHttpFailed));
    QCOMPARE(rig.log.countContaining("post networkError: 1 ["), 1); // ConnectionRefusedError
}

void TestSoapReply::secretsStayOutOfTheLog()
{
    // Secrets pass in both directions: the first two calls bring back the passphrase and the admin
    // password, the third sends a new password in its arguments.
    SoapRig rig({{"passphrase", "sesame-passphrase-9"}, {"adminPassword", "admin-secret-7"},
                 {"security", "WPA2-PSK"}});
    const Outcome keys = rig.call("WLANConfiguration", "GetWPASecurityKeys");
    QCOMPARE(keys.values.value("response").toMap().value("NewWPAPassphrase").toString(),
             QStringLiteral("sesame-passphrase-9"));
    rig.call("LANConfigSecurity", "GetInfo");
    rig.call("LANConfigSecurity", "SetConfigPassword", {"NewPassword"}, {"new-admin-secret"});
    // Three logged posts show that the calls did write to the log, so the absence of the secrets
    // below means something.
    QVERIFY(rig.log.countContaining("post: http://") == 3);
    for (const char *secret : {"sesame-passphrase-9", "admin-secret-7", "new-admin-secret"})
        QVERIFY2(!rig.log.contains(QLatin1String(secret)), secret);
}

QTEST_GUILESS_MAIN(TestSoapReply)
#include "tst_soap_reply.moc"
