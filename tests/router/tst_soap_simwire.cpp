// The simulators on the wire, checked with a plain HTTP client (curl) rather
// than with the system's own client: status lines, headers, lengths, faults
// as a client sees them, and the executables driven over their control socket.
#include "sim/lib/HttpSim.h"
#include "sim/lib/RouterSim.h"
#include "sim/lib/SimControl.h"

#include <standin/machine.h>

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTest>
#include <QXmlStreamReader>

#include "tests/support/TestMachine.h"

namespace {

// What one curl run left behind. A header that is missing and one that is present but empty look
// the same through header(), since both give an empty array.
struct CurlResult
{
    // Stays -1 when curl could not be started or did not end normally, so it cannot be mistaken
    // for an exit code of curl itself.
    int exitCode = -1;
    QByteArray head; // status line and headers
    QByteArray body;
    qint64 elapsedMs = 0;
    // Splitting at LF leaves a CR at the end of each line, which trimmed() takes off. The status
    // line has no colon and is skipped. Names compare without regard to case, and the first match
    // wins when a header is repeated.
    QByteArray header(const QByteArray &name) const
    {
        for (const QByteArray &line : head.split('\n')) {
            const int colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
                return line.mid(colon + 1).trimmed();
        }
        return QByteArray();
    }
};

// Runs curl to its end and blocks the calling thread without turning its event loop, so a
// simulator living in the test process has to answer without that loop.
CurlResult curl(const QStringList &args, const QByteArray &stdinData = QByteArray())
{
    CurlResult r;
    QProcess p;
    // The caller's arguments come after these defaults, and curl lets the last of a repeated
    // option win. That is how routerFaults() shortens the ten seconds of --max-time. -i puts the
    // headers in the output, which the split below depends on, and --noproxy keeps a proxy set in
    // the environment out of the way.
    QStringList all{"-s", "-i", "--noproxy", "*", "--max-time", "10"};
    all += args;
    QElapsedTimer t;
    t.start();
    p.start("curl", all);
    if (!p.waitForStarted(5000))
        return r;
    p.write(stdinData);
    // With "--data-binary @-" curl reads its body up to end of file, so it would not send the
    // request while this channel stayed open.
    p.closeWriteChannel();
    // Longer than curl's own ten second limit, so that a server that hangs shows up as curl's exit
    // code 28 and not as a wait given up here.
    p.waitForFinished(20000);
    r.elapsedMs = t.elapsed();
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    const QByteArray out = p.readAllStandardOutput();
    // The first empty line parts headers from body. "HTTP/1.1 299 Odd\r\nContent-Length:
    // 2\r\n\r\nhi" gives a head ending in "Content-Length: 2", without its CR LF, and the body
    // "hi". Output without an empty line goes to the head whole.
    const int split = out.indexOf("\r\n\r\n");
    r.head = split < 0 ? out : out.left(split);
    r.body = split < 0 ? QByteArray() : out.mid(split + 4);
    return r;
}

// routerAnswer() compares the recorded body with this byte for byte and expects the same
// SessionID, and routerExecutable() replaces that ID by its text. A change to the ID here has to
// be made in both.
const QByteArray kEnvelope = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n"
                             "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">\r\n"
                             "<SOAP-ENV:Header>\r\n<SessionID>5C1F7B30E2D94A6BM48</SessionID>\r\n</SOAP-ENV:Header>\r\n"
                             "<SOAP-ENV:Body>\r\n"
                             "<M1:GetInfo xmlns:M1=\"urn:Pendrax-ROUTER:service:WLANConfiguration:1\">\r\n"
                             "</M1:GetInfo>\r\n</SOAP-ENV:Body>\r\n</SOAP-ENV:Envelope>";

// Arguments for a GetInfo call whose body comes from standard input, so kEnvelope has to be passed
// to curl() along with them. --data-binary keeps the CR LF line ends, which plain --data would
// strip. The action name the simulator records, "GetInfo", is the part after the '#'.
QStringList soapPost(const QString &router)
{
    return {"-X", "POST", "-H", "Content-Type: text/xml; charset=utf-8", "-H",
            "soapaction: \"urn:Pendrax-ROUTER:service:WLANConfiguration:1#GetInfo\"", "--data-binary", "@-",
            QStringLiteral("http://%1:5000/soap/server_sa/").arg(router)};
}

// A process of the simulated machine whose first output line is its ready line.
struct Tool
{
    QProcess process;
    QJsonObject ready;
    // Returns true only once the tool has reported "ready": true. A caller may then connect at
    // once, without a race against the tool's start.
    bool start(const QString &name, const QStringList &args)
    {
        process.setProcessEnvironment(TestMachine::environment());
        process.start(TestMachine::binDir() + "/" + name, args);
        if (!process.waitForStarted(5000))
            return false;
        // Stops waiting when the process ends too, so a tool that dies at once does not cost the
        // full ten seconds. If it ended without printing a line, readLine() gives nothing, the
        // JSON object stays empty and start() returns false.
        if (!QTest::qWaitFor([&] { return process.canReadLine() || process.state() != QProcess::Running; }, 10000))
            return false;
        ready = QJsonDocument::fromJson(process.readLine()).object();
        return ready.value("ready").toBool();
    }
    // A failing QVERIFY or QCOMPARE returns from the test in the middle, and this keeps the tool
    // from running on after it. After an orderly quit the state is NotRunning and nothing is
    // killed.
    ~Tool()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
};

} // namespace

// Qt Test runs initTestCase() first and then each test slot, once per row where a _data slot of
// the same name exists. Each test sets up its own simulator or process, so faults, rules and
// request counts do not carry over from one row to the next. Tests up to httpServer() use the
// simulators as objects in this process; the later ones start the executables.
class TestSoapSimWire : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void routerAnswer();
    void routerReplyBytes_data();
    void routerReplyBytes();
    void routerFaults_data();
    void routerFaults();
    void routerDownRefuses();
    void httpServer();
    void routerExecutable();
    void httpExecutable_data();
    void httpExecutable();
    void usageErrors_data();
    void usageErrors();
};

// A failure here makes Qt Test skip all the other tests, so a machine without curl reports one
// clear reason instead of a failure per row.
void TestSoapSimWire::initTestCase()
{
    QProcess p;
    p.start("curl", {"--version"});
    if (!p.waitForFinished(10000) || p.exitCode() != 0)
        QFAIL("curl is needed (tools/install-deps.sh installs it)");
}

void TestSoapSimWire::routerAnswer()
{
    RouterSim sim;
    // The markup characters in the name make the test cover escaping as well: the parsed field
    // must come back as "tamrix & <co>".
    const QString router = sim.addRouter({{"mac", "0A1B2C3D4E5F"}, {"ssid", "tamrix & <co>"}});
    const CurlResult r = curl(soapPost(router), kEnvelope);
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.head.startsWith("HTTP/1.1 200 OK\r\n"), r.head.constData());
    QCOMPARE(r.header("Content-Type"), QByteArray("text/xml; charset=\"utf-8\""));
    QCOMPARE(r.header("Content-Length"), QByteArray::number(r.body.size()));
    QCOMPARE(r.header("Connection"), QByteArray("close"));

    // Where a SOAP reader looks: Envelope > Body > response element with
    // the fields, and ResponseCode beside it.
    QXmlStreamReader xml(r.body);
    // The names of the elements open at this point, outermost first. Envelope is at depth 1, Body
    // at 2, the response element and ResponseCode at 3, and the fields at 4.
    QStringList path;
    QMap<QString, QString> fields;
    QString responseNs, responseCode;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            path.append(xml.name().toString());
            if (path.size() == 3 && path.at(2).endsWith("Response"))
                responseNs = xml.namespaceUri().toString();
        } else if (xml.isEndElement()) {
            path.removeLast();
        } else if (xml.isCharacters() && !xml.isWhitespace()) {
            // Depth 4 means text inside a child of a depth 3 element, as in Envelope, Body,
            // GetInfoResponse, NewSSID, so path.at(3) is the field's name.
            if (path.size() == 4)
                fields.insert(path.at(3), xml.text().toString());
            if (path.size() == 3 && path.at(2) == "ResponseCode")
                responseCode = xml.text().toString();
        }
    }
    // atEnd() is also true after a parse error, so the loop alone does not tell a complete
    // document from a broken one.
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(responseNs, QStringLiteral("urn:Pendrax-ROUTER:service:WLANConfiguration:1"));
    QCOMPARE(responseCode, QStringLiteral("000"));
    QCOMPARE(fields.value("NewSSID"), QStringLiteral("tamrix & <co>"));
    QCOMPARE(fields.value("NewWLANMACAddress"), QStringLiteral("0A1B2C3D4E5F"));

    const QList<RouterSimRequest> reqs = sim.requests();
    QCOMPARE(reqs.size(), 1);
    QCOMPARE(reqs.first().body, kEnvelope);
    QCOMPARE(reqs.first().action, QStringLiteral("GetInfo"));
    QCOMPARE(reqs.first().sessionId, QStringLiteral("5C1F7B30E2D94A6BM48"));
    QVERIFY(reqs.first().header("User-Agent").startsWith("curl/"));
    // The server side may notice the close a little after curl has exited, hence a wait and not a
    // plain comparison.
    QVERIFY(QTest::qWaitFor([&] { return sim.openConnections() == 0; }, 5000));
}

void TestSoapSimWire::routerReplyBytes_data()
{
    QTest::addColumn<QString>("ssid");
    QTest::addColumn<QByteArray>("element");
    QTest::newRow("markup") << "a<b>&c" << QByteArray("<NewSSID>a&lt;b&gt;&amp;c</NewSSID>\r\n");
    QTest::newRow("quotes as they are") << "\"x'" << QByteArray("<NewSSID>\"x'</NewSSID>\r\n");
    // An XML parser turns a literal CR LF into a single LF, so the CR survives reading only as a
    // character reference.
    QTest::newRow("CR as a reference, LF as it is") << "a\r\nb" << QByteArray("<NewSSID>a&#13;\nb</NewSSID>\r\n");
    // Both strings hold a NUL, so their lengths are given: a plain literal would end at it. The 25
    // bytes are 9 for the opening tag, 4 of text, 10 for the closing tag and 2 for CR LF. NUL and
    // ESC are not allowed in XML 1.0, so routerReplyBytes() compares bytes and runs no parser.
    QTest::newRow("NUL and ESC as they are") << QString::fromUtf8("a\0b\x1b", 4)
                                             << QByteArray("<NewSSID>a\0b\x1b</NewSSID>\r\n", 25);
    QTest::newRow("right-to-left mark") << QString::fromUtf8("\u200f") << QByteArray("<NewSSID>\u200f</NewSSID>\r\n");
    // An empty name must still give an opening and a closing tag, not the short form with one tag.
    QTest::newRow("empty") << QString() << QByteArray("<NewSSID></NewSSID>\r\n");
}

// The envelope byte for byte: declaration, prefixes, one element a line
// ended by CR LF, and the text of a field as a router writes it.
void TestSoapSimWire::routerReplyBytes()
{
    QFETCH(QString, ssid);
    QFETCH(QByteArray, element);
    RouterSim sim;
    const QString router = sim.addRouter({{"ssid", ssid}});
    const CurlResult r = curl(soapPost(router), kEnvelope);
    QCOMPARE(r.exitCode, 0);
    // Only the start, the end and the element under test are fixed. Fields between NewEnable and
    // the closing tag may be added without touching this test.
    const QByteArray head =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "<soap-env:Envelope xmlns:soap-env=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "soap-env:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">\r\n"
        "<soap-env:Body>\r\n"
        "<m:GetInfoResponse xmlns:m=\"urn:Pendrax-ROUTER:service:WLANConfiguration:1\">\r\n"
        "<NewEnable>1</NewEnable>\r\n";
    const QByteArray tail = "</m:GetInfoResponse>\r\n<ResponseCode>000</ResponseCode>\r\n"
                            "</soap-env:Body>\r\n</soap-env:Envelope>\r\n";
    QVERIFY2(r.body.startsWith(head), r.body.constData());
    QVERIFY2(r.body.endsWith(tail), r.body.constData());
    // The CR LF in front makes sure that the element begins a line of its own.
    QVERIFY2(r.body.contains("\r\n" + element), r.body.constData());
}

void TestSoapSimWire::routerFaults_data()
{
    QTest::addColumn<QJsonObject>("fault");
    // curl's exit codes: 18 for a body shorter than announced, 28 for a timeout, 52 for a
    // connection closed without any reply, 56 for a failure while receiving. An HTTP error status
    // still gives 0, because curl is not called with --fail.
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("statusLine");
    // Whether the body parses as complete XML. An empty body does not, so rows without a reply say
    // false.
    QTest::addColumn<bool>("wellFormed");

    QTest::newRow("close without reply") << QJsonObject{{"kind", "close"}} << 52 << QByteArray() << false;
    QTest::newRow("refuse") << QJsonObject{{"kind", "refuse"}} << 56 << QByteArray() << false;
    QTest::newRow("cut by a close") << QJsonObject{{"kind", "cut"}} << 18 << QByteArray("HTTP/1.1 200 OK") << false;
    QTest::newRow("404") << QJsonObject{{"kind", "status"}, {"status", 404}} << 0 << QByteArray("HTTP/1.1 404 Not Found")
                         << false;
    QTest::newRow("500 with a SOAP fault") << QJsonObject{{"kind", "status"}, {"status", 500}} << 0
                                           << QByteArray("HTTP/1.1 500 Internal Server Error") << true;
    QTest::newRow("302") << QJsonObject{{"kind", "status"}, {"status", 302}} << 0 << QByteArray("HTTP/1.1 302 Found")
                         << false;
    // Unlike the "cut" row, curl sees a complete transfer and exits with 0. Only the XML parser
    // can tell that the document stops early.
    QTest::newRow("truncated") << QJsonObject{{"kind", "truncated"}} << 0 << QByteArray("HTTP/1.1 200 OK") << false;
    QTest::newRow("hang") << QJsonObject{{"kind", "hang"}} << 28 << QByteArray() << false;
    QTest::newRow("delay") << QJsonObject{{"kind", "delay"}, {"ms", 300}} << 0 << QByteArray("HTTP/1.1 200 OK") << true;
    QTest::newRow("raw bytes") << QJsonObject{{"kind", "bytes"}, {"data", "HTTP/1.1 299 Odd\r\nContent-Length: 2\r\n\r\nhi"}}
                               << 0 << QByteArray("HTTP/1.1 299 Odd") << false;
    // Exit code -1: closed (52) or reset (56), as the timing falls.
    QTest::newRow("dropped before the request") << QJsonObject{{"kind", "drop"}} << -1 << QByteArray() << false;
    QTest::newRow("hang after the headers") << QJsonObject{{"kind", "hang-headers"}} << 28
                                            << QByteArray("HTTP/1.1 200 OK") << false;
    QTest::newRow("huge") << QJsonObject{{"kind", "huge"}, {"bytes", 1 << 20}} << 0 << QByteArray("HTTP/1.1 200 OK")
                          << true;
    QTest::newRow("endless") << QJsonObject{{"kind", "endless"}} << 28 << QByteArray("HTTP/1.1 200 OK") << false;
    QTest::newRow("drip") << QJsonObject{{"kind", "drip"}, {"chunk", 64}, {"ms", 40}} << 0
                          << QByteArray("HTTP/1.1 200 OK") << true;
}

void TestSoapSimWire::routerFaults()
{
    QFETCH(QJsonObject, fault);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, statusLine);
    QFETCH(bool, wellFormed);
    RouterSim sim;
    const QString router = sim.addRouter();
    // The fault names no router address. The simulator has a single router here, so there is no
    // doubt whom it hits.
    QVERIFY(sim.addFault(fault) > 0);
    QStringList args = soapPost(router);
    const QString kind = fault.value("kind").toString();
    // These kinds end only when curl gives up. The option goes in front of the SOAP arguments but
    // still behind the defaults of curl(), so one second replaces ten.
    if (kind == "hang" || kind == "hang-headers" || kind == "endless")
        args = QStringList{"--max-time", "1"} + args;
    if (kind == "endless") // a few megabytes, not all the loopback can carry in a second
        args = QStringList{"--limit-rate", "2M"} + args;
    const CurlResult r = curl(args, kEnvelope);
    // The -1 of the table means "either of two codes" and is not the -1 of CurlResult. A curl that
    // did not run still fails the row, as -1 is neither 52 nor 56.
    if (exitCode == -1)
        QVERIFY2(r.exitCode == 52 || r.exitCode == 56, qPrintable(QString::number(r.exitCode)));
    else
        QCOMPARE(r.exitCode, exitCode);
    // An empty status line in the table demands that not a single byte of a reply arrived.
    if (statusLine.isEmpty())
        QVERIFY(r.head.isEmpty());
    else
        QVERIFY2(r.head.startsWith(statusLine + "\r\n"), r.head.constData());
    if (fault.value("status").toInt() == 302)
        QVERIFY(r.header("Location").startsWith("http://"));
    // The time includes starting curl, so only a lower bound can be checked. An upper one would
    // depend on the load of the machine.
    if (fault.value("kind") == "delay")
        QVERIFY(r.elapsedMs >= 300);
    // 120 ms are three gaps of 40 ms, so the reply has to come in at least four pieces. At 64
    // bytes a piece that takes more than 192 bytes, which the envelope exceeds.
    if (kind == "drip") // several pieces, 40 ms apart
        QVERIFY2(r.elapsedMs >= 120, qPrintable(QString::number(r.elapsedMs)));
    if (kind == "huge")
        QCOMPARE(r.header("Content-Length").toInt(), 1 << 20);
    if (kind == "huge")
        QCOMPARE(r.body.size(), 1 << 20);
    // At about 2 MB a second for one second, 1 << 19 (524288 bytes) leaves a wide margin for a
    // slow start.
    if (kind == "endless") // far more than any answer before curl gave up
        QVERIFY2(r.body.size() > (1 << 19), qPrintable(QString::number(r.body.size())));
    QXmlStreamReader xml(r.body);
    while (!xml.atEnd())
        xml.readNext();
    QCOMPARE(!xml.hasError(), wellFormed);
    if (kind == "drop") {
        // Nothing of the request was read.
        QCOMPARE(sim.requestCount(), 0);
        // The connection itself is still on record, which shows that curl got as far as
        // connecting.
        QCOMPARE(sim.connections().size(), 1);
        return;
    }
    // curl does not send again: one request, with the fault on record.
    QCOMPARE(sim.requestCount(), 1);
    QCOMPARE(sim.requests().first().faults, QStringList{kind});
}

void TestSoapSimWire::routerDownRefuses()
{
    RouterSim sim;
    const QString router = sim.addRouter();
    QVERIFY(sim.setUp(router, false));
    // Exit code 7 means that curl could not connect at all, unlike the "refuse" fault, where it
    // connects and then fails while receiving with 56.
    QCOMPARE(curl(soapPost(router), kEnvelope).exitCode, 7);
    QVERIFY(sim.reboot(router, 200));
    // The router comes back by itself some time after reboot() has returned, so the call is
    // repeated until one succeeds. No setUp(router, true) is needed.
    QVERIFY(QTest::qWaitFor([&] { return curl(soapPost(router), kEnvelope).exitCode == 0; }, 5000));
}

void TestSoapSimWire::httpServer()
{
    HttpSim http;
    const int port = http.listen(SimAddress::next());
    QVERIFY(port > 0);
    const QString base = "http://" + http.hostPort();
    QVERIFY(http.listen("192.0.2.1") < 0); // loopback only

    const QByteArray payload(5000, 'z');
    // The wildcard also covers update.txt and cut.exe, yet those get their own answers below.
    // Rules added later are matched first, so the general rule has to be added before the special
    // ones.
    QVERIFY(http.addRule({{"path", "/k7045/cn/*"}, {"bodyBase64", QString::fromLatin1(payload.toBase64())}}) > 0);
    QVERIFY(http.addRule({{"path", "/k7045/cn/update.txt"}, {"body", "1.0.170.1\nabc\n"}, {"contentType", "text/plain"}})
            > 0);
    // The headers announce more than the 10 bytes that are sent, which curl reports as 18, a
    // partial transfer.
    QVERIFY(http.addRule({{"path", "/k7045/cn/cut.exe"}, {"bodyBase64", QString::fromLatin1(payload.toBase64())},
                          {"abortAfter", 10}})
            > 0);
    QVERIFY(http.addRule({{"path", "/gone"}, {"abort", "close"}}) > 0);
    QVERIFY(http.addRule({{"path", "/slow"}, {"status", 204}, {"delayMs", 300}}) > 0);
    QVERIFY(http.addRule({{"path", "/once"}, {"status", 500}, {"count", 1}}) > 0);
    QVERIFY(http.addRule({{"path", "/dripped-filler"}, {"body", "ab"}, {"fillBytes", 7}, {"dripMs", 1}, {"dripBytes", 3}})
            > 0);

    CurlResult r = curl({base + "/k7045/cn/update.txt"});
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.head.startsWith("HTTP/1.1 200 OK\r\n"));
    QCOMPARE(r.header("Content-Type"), QByteArray("text/plain"));
    QCOMPARE(r.body, QByteArray("1.0.170.1\nabc\n"));

    r = curl({base + "/k7045/cn/zavmo_update_setup.exe"});
    QCOMPARE(r.body, payload);
    QCOMPARE(r.header("Content-Length"), QByteArray("5000"));
    // -I sends a HEAD request: the same Content-Length as for GET, but no body. It counts as a
    // request too, which is why this path is expected twice at the end of the test.
    r = curl({"-I", base + "/k7045/cn/zavmo_update_setup.exe"});
    QCOMPARE(r.header("Content-Length"), QByteArray("5000"));
    QVERIFY(r.body.isEmpty());

    r = curl({base + "/k7045/cn/cut.exe"});
    QCOMPARE(r.exitCode, 18);
    QCOMPARE(r.body, payload.left(10));
    QCOMPARE(curl({base + "/gone"}).exitCode, 52);
    // The filler its length announces is dripped with the body.
    r = curl({base + "/dripped-filler"});
    QCOMPARE(r.exitCode, 0);
    // 2 bytes of body and 7 of filler make 9, and the filler consists of the letter x.
    QCOMPARE(r.header("Content-Length"), QByteArray("9"));
    QCOMPARE(r.body, QByteArray("abxxxxxxx"));
    r = curl({base + "/slow"});
    QVERIFY(r.head.startsWith("HTTP/1.1 204"));
    QVERIFY(r.elapsedMs >= 300);
    QVERIFY(curl({base + "/nothing/here"}).head.startsWith("HTTP/1.1 404"));
    // A rule with a count gives way to the one below it once used up.
    QVERIFY(curl({base + "/once"}).head.startsWith("HTTP/1.1 500"));
    // The single use is spent and no other rule matches /once, so the 404 for unknown paths shows
    // through.
    QVERIFY(curl({base + "/once"}).head.startsWith("HTTP/1.1 404"));

    r = curl({"-X", "POST", "-H", "X-Probe: 1", "--data-binary", "hello", base + "/post?x=1"});
    // Taken right after the POST, so the last entry is that request. No rule matches /post, but it
    // is recorded all the same, with the query split from the path and the status it was answered
    // with.
    const HttpSimRequest last = http.requests().last();
    QCOMPARE(last.method, QByteArray("POST"));
    QCOMPARE(last.path, QByteArray("/post"));
    QCOMPARE(last.query, QByteArray("x=1"));
    QCOMPARE(last.header("X-Probe"), QByteArray("1"));
    QCOMPARE(last.body, QByteArray("hello"));
    QCOMPARE(last.status, 404);
    QCOMPARE(http.requestCount("/k7045/cn/zavmo_update_setup.exe"), 2);
    QVERIFY(QTest::qWaitFor([&] { return http.openConnections() == 0; }, 5000));
}

void TestSoapSimWire::routerExecutable()
{
    const QString address = SimAddress::next();
    const QString control = standin::objectsPath() + "/wire-router.ctl";
    const QString record = standin::root() + "/wire-router.jsonl";
    const QString config = standin::root() + "/wire-router.json";
    // The end of the test counts the lines of this file, so a record left by an earlier run must
    // not be there.
    QFile::remove(record);
    QFile f(config);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QJsonDocument(QJsonObject{
                              {"routers", QJsonArray{QJsonObject{{"address", address}, {"ssid", "from-file"}}}},
                              {"faults", QJsonArray{QJsonObject{{"kind", "status"}, {"status", 404}, {"count", 1}}}},
                              {"control", control},
                              {"record", record}})
                .toJson());
    // Closing writes out what is still buffered, so the tool started next reads the whole
    // configuration.
    f.close();

    Tool tool;
    QVERIFY(tool.start("zavmo-routersim", {"--config", config}));
    QCOMPARE(tool.ready.value("routers").toArray(), QJsonArray{address});
    // The fault from the file has a count of 1: the first request gets the 404 and the second a
    // normal answer.
    QVERIFY(curl(soapPost(address), kEnvelope).head.startsWith("HTTP/1.1 404"));
    CurlResult r = curl(soapPost(address), kEnvelope);
    QVERIFY(r.body.contains("<NewSSID>from-file</NewSSID>"));

    // Driven at run time: a fault, a state change, the record.
    QProcess ctl;
    ctl.setProcessEnvironment(TestMachine::environment());
    // The same executable, called with "ctl" and the path of the socket, acts as a client of the
    // running one. Further on SimControl talks to that socket directly, so both ways of driving it
    // are covered.
    ctl.start(TestMachine::binDir() + "/zavmo-routersim",
              {"ctl", control, "fault", address, "action=GetInfo", "kind=close", "count=1"});
    QVERIFY(ctl.waitForFinished(10000));
    QCOMPARE(ctl.exitCode(), 0);
    QCOMPARE(curl(soapPost(address), kEnvelope).exitCode, 52);
    // A request identical to one left without reply a moment ago would
    // count as the client's re-send; this one differs.
    QByteArray other = kEnvelope;
    other.replace("5C1F7B30E2D94A6BM48", "0000000000000000A00");
    QVERIFY(SimControl::send(control, {{"cmd", "set"}, {"address", address}, {"ssid", "renamed"}})
                .value("ok")
                .toBool());
    r = curl(soapPost(address), other);
    QVERIFY2(r.body.contains("<NewSSID>renamed</NewSSID>"), r.head + r.body);
    // Four requests were made: the 404, the normal answer, the closed one and the renamed one.
    // "since" 1 leaves out the first, so three remain and index 1 is the closed one.
    const QJsonArray reqs = SimControl::send(control, {{"cmd", "requests"}, {"since", 1}}).value("requests").toArray();
    QCOMPARE(reqs.size(), 3);
    QCOMPARE(reqs.at(1).toObject().value("faults").toArray(), QJsonArray{"close"});
    // An unknown command is answered with an error and does not end the tool, which still has to
    // obey the quit that follows.
    QCOMPARE(SimControl::send(control, {{"cmd", "bogus"}}).value("ok").toBool(), false);

    QVERIFY(SimControl::send(control, {{"cmd", "quit"}}).value("ok").toBool());
    QVERIFY(tool.process.waitForFinished(10000));
    QCOMPARE(tool.process.exitCode(), 0);
    QFile rec(record);
    QVERIFY(rec.open(QIODevice::ReadOnly));
    // One line per request, and none for the control commands. Without trimmed() the line end
    // after the last record would give an empty fifth piece.
    QCOMPARE(rec.readAll().trimmed().split('\n').size(), 4);
}

void TestSoapSimWire::httpExecutable_data()
{
    QTest::addColumn<bool>("fromFile");
    QTest::newRow("command line") << false;
    QTest::newRow("configuration file") << true;
}

void TestSoapSimWire::httpExecutable()
{
    QFETCH(bool, fromFile);
    const QString address = SimAddress::next();
    // Each row has a socket path of its own, so the second does not meet what the first may have
    // left there.
    const QString control = standin::objectsPath() + (fromFile ? "/wire-http-file.ctl" : "/wire-http.ctl");
    // Port 0 lets the system pick a free port. The real one is known only from the ready line,
    // which is read below.
    const QString listen = address + ":0";
    const QJsonObject rule{{"path", "/"}, {"status", 200}, {"body", "up"}};
    QStringList args;
    if (fromFile) {
        const QString config = standin::root() + "/wire-http.json";
        QFile f(config);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QJsonDocument(QJsonObject{{"listen", QJsonArray{listen}}, {"rules", QJsonArray{rule}}, {"control", control}})
                    .toJson());
        f.close();
        args = QStringList{"--config", config};
    } else {
        // The same rule as in the file, passed as one compact JSON argument, so both rows can
        // expect the same behaviour.
        args = QStringList{"--listen", listen, "--control", control, "--rule",
                           QString::fromUtf8(QJsonDocument(rule).toJson(QJsonDocument::Compact))};
    }
    Tool tool;
    QVERIFY(tool.start("zavmo-httpsim", args));
    const QString hostPort = tool.ready.value("listen").toArray().at(0).toString();
    QVERIFY(hostPort.startsWith(address + ":"));
    QCOMPARE(curl({"http://" + hostPort + "/"}).body, QByteArray("up"));
    QProcess ctl;
    // Adds a second rule for the same path while the tool is running. It takes precedence over the
    // first, so the next request is closed without a reply (52) instead of answered with "up".
    ctl.start(TestMachine::binDir() + "/zavmo-httpsim", {"ctl", control, "rule", "path=/", "abort=close"});
    QVERIFY(ctl.waitForFinished(10000));
    QCOMPARE(ctl.exitCode(), 0);
    QCOMPARE(curl({"http://" + hostPort + "/"}).exitCode, 52);
    // The aborted request is recorded like the answered one.
    QCOMPARE(SimControl::send(control, {{"cmd", "requests"}}).value("requests").toArray().size(), 2);
    // On Unix this sends SIGTERM. The tool has to handle it and leave with 0, since a process
    // ended by the signal itself would show as CrashExit.
    tool.process.terminate();
    QVERIFY(tool.process.waitForFinished(10000));
    QCOMPARE(tool.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.process.exitCode(), 0);
}


void TestSoapSimWire::usageErrors_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    // Text that has to appear on stderr. The help rows leave it empty, as usageErrors() returns
    // before looking at it.
    QTest::addColumn<QByteArray>("why");
    const QString silent = SimAddress::silent(3);
    for (const QString tool : {"zavmo-routersim", "zavmo-httpsim"}) {
        const QByteArray t = tool.toUtf8();
        QTest::newRow(t + ", unknown option") << tool << QStringList{"--bogus"} << 2 << QByteArray("bogus");
        QTest::newRow(t + ", option without value") << tool << QStringList{"--record"} << 2 << QByteArray("record");
        // --control has its value, so the last word is the only thing wrong with the call.
        QTest::newRow(t + ", stray argument") << tool << QStringList{"--control", "/nowhere", "stray"} << 2
                                              << QByteArray("stray");
        QTest::newRow(t + ", unreadable config") << tool << QStringList{"--config", "/nowhere/x.json"} << 2
                                                 << QByteArray("/nowhere/x.json");
        QTest::newRow(t + ", help") << tool << QStringList{"--help"} << 0 << QByteArray();
    }
    QTest::newRow("zavmo-routersim, bad fault") << "zavmo-routersim" << QStringList{"--fault", "{\"kind\":\"nope\"}"} << 2
                                                << QByteArray("bad fault");
    // The rule is valid JSON but has no path. The router row below is the other case: its closing
    // brace is missing, so it does not parse at all.
    QTest::newRow("zavmo-httpsim, bad rule") << "zavmo-httpsim" << QStringList{"--rule", "{\"body\":\"x\"}"} << 2
                                             << QByteArray("bad rule");
    QTest::newRow("zavmo-routersim, router that is not JSON")
        << "zavmo-routersim" << QStringList{"--router", "{\"address\": " + silent} << 2 << QByteArray("bad router");
}

// Both executables answer a call they cannot run the same way: why and the
// usage on stderr, exit code 2, nothing started.
void TestSoapSimWire::usageErrors()
{
    QFETCH(QString, tool);
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, why);
    QProcess p;
    p.setProcessEnvironment(TestMachine::environment());
    p.start(TestMachine::binDir() + "/" + tool, args);
    // A tool that accepted the bad call and began to serve would not exit, and would fail here
    // after ten seconds.
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), exitCode);
    const QByteArray usage = "usage: " + tool.toUtf8() + " [--config FILE]";
    // Help that was asked for goes to stdout with exit code 0, whereas a usage error goes to
    // stderr and must leave stdout empty.
    if (exitCode == 0) {
        QVERIFY(p.readAllStandardOutput().startsWith(usage));
        return;
    }
    const QByteArray err = p.readAllStandardError();
    QVERIFY2(err.contains(why) && err.contains(usage), err.constData());
    QVERIFY(p.readAllStandardOutput().isEmpty()); // no ready line
}

// Runs with a QCoreApplication: the waits need an event loop, but no display is required.
QTEST_GUILESS_MAIN(TestSoapSimWire)
#include "tst_soap_simwire.moc"
