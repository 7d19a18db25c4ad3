// Network queries and launches: default gateways, interface byte counters,
// the HTTP probe, the installer launch, and the machine's ping program.
#include "tests/platform/PlatformTestKit.h"

#include "base/AsyncOp.h"
#include "platform/PerfDataParser.h"
#include "platform/TrafficSnapshot.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <standin/perfdata.h>

#include <cstring>
#include <memory>

namespace {

// The key that each System in this file is built with.
const QString kKey = QStringLiteral("PlovaneInstance_4673");

// A web server on loopback that answers by path and counts requests.
class TinyHttp : public QObject
{
public:
    // Must finish before url() is called, because url() reads the port that listen() obtained.
    TinyHttp()
    {
        // Port 0 asks the system for a free port, so parallel runs don't collide.
        m_server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
        // One signal can stand for several waiting connections, so the loop drains the queue until
        // nextPendingConnection() returns null.
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                // The socket is the context object, so this connection ends when the socket is
                // deleted.
                connect(s, &QTcpSocket::readyRead, s, [this, s] { answer(s); });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    QString url(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
    }
    // Request paths in order of arrival, repeats included. Tests compare the whole list, so an
    // extra or a followed request shows up.
    QStringList requests;

private:
    // Runs on each readyRead. A request can arrive in pieces, so the bytes gather per socket until
    // the blank line that ends the headers; only then is the path recorded and answered.
    void answer(QTcpSocket *s)
    {
        QByteArray &buf = m_buffers[s];
        buf += s->readAll();
        if (!buf.contains("\r\n\r\n"))
            return;
        // "GET /ok HTTP/1.1" split at spaces gives "/ok" at index 1. value() returns an empty
        // array instead of asserting when the request has no second word.
        const QByteArray path = buf.split(' ').value(1);
        requests.append(QString::fromLatin1(path));
        // The path is already in requests at this point, which lets httpProbeAbort() wait until
        // the request has arrived before it aborts.
        if (path == "/hang")
            return; // never answers
        if (path == "/endless") {
            // Headers, then a body without end.
            s->write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
            // The timer is a child of the socket, so the flow stops when the socket is deleted
            // after the client disconnects.
            auto *drip = new QTimer(s);
            connect(drip, &QTimer::timeout, s, [s] { s->write(QByteArray(64 * 1024, 'x')); });
            drip->start(1);
            // buf refers to the entry removed here, so it must not be used after this line.
            m_buffers.remove(s);
            return;
        }
        QByteArray status = "200 OK";
        QByteArray extra;
        if (path == "/missing")
            status = "404 Not Found";
        else if (path == "/broken")
            status = "500 Internal Server Error";
        else if (path == "/moved") {
            // The redirect points back to this server, so a client that followed it would add
            // "/elsewhere" to requests and fail the comparison in httpProbe().
            status = "302 Found";
            extra = "Location: " + url(QStringLiteral("/elsewhere")).toLatin1() + "\r\n";
        }
        // Content-Length 2 matches the two bytes of "ok"; a different body needs a different
        // length.
        s->write("HTTP/1.1 " + status + "\r\n" + extra + "Content-Length: 2\r\nConnection: close\r\n\r\nok");
        // disconnectFromHost() sends what is still waiting to be written before it closes, so the
        // answer isn't cut off.
        s->disconnectFromHost();
        m_buffers.remove(s);
    }
    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

// Builds the world's JSON from two fragments. wlanExtra is pasted inside the "wlan" object behind
// the networks array, so it has to be empty or start with a comma; adapters has to be a complete
// JSON value, at least "{}".
QByteArray adapterWorld(const QByteArray &adapters, const QByteArray &wlanExtra = QByteArray())
{
    return R"({"wlan": {"service": {"state": "running"},
                 "interfaces": [{"guid": "{6B29FC40-CA47-1067-B31D-00DD010662DA}", "description": "Wireless"}],
                 "networks": [{"ssid": "tamrix_new", "bssids": ["A0B1C2D3E4F5"], "auth": "open",
                               "gateway": "127.0.0.2"}])"
           + wlanExtra + R"(},
              "adapters": )" + adapters + "}";
}

// The leading comma is needed because adapterWorld() pastes this text directly after another
// member.
const QByteArray kConnected = R"(, "connection": {"ssid": "tamrix_new", "bssid": "A0B1C2D3E4F5", "since": 1})";

QList<standin::PerfInterface> twoInterfaces()
{
    // The second received count needs more than 32 bits, so a parser that kept only the low half
    // would return 0x34567890 and be noticed.
    return {{QStringLiteral("Wireless Adapter"), 1000, 2000},
            {QStringLiteral("Ethernet"), 0x1234567890ull, 77}};
}

// Patches one 32-bit field of a block in place.
void poke(QByteArray &block, qsizetype offset, quint32 value)
{
    // The offset need not be aligned, which memcpy allows. data() detaches a shared array first,
    // so changing a copy leaves the good block alone.
    std::memcpy(block.data() + offset, &value, 4);
}

// Offsets in a block of the machine's layout, to lie about.
struct Layout
{
    qsizetype netObject;     // the network-interface object
    qsizetype firstInstance; // its first instance definition
};
// Walks the objects from HeaderLength, adding TotalByteLength each time, until the one with title
// index 510. Its instances start behind its definitions, hence the added DefinitionLength. The
// lengths are used unchecked, so pass only well-formed blocks; without such an object both offsets
// are -1.
Layout layoutOf(const QByteArray &block)
{
    PERF_DATA_BLOCK head;
    std::memcpy(&head, block.constData(), sizeof(head));
    qsizetype obj = head.HeaderLength;
    for (DWORD i = 0; i < head.NumObjectTypes; ++i) {
        PERF_OBJECT_TYPE o;
        std::memcpy(&o, block.constData() + obj, sizeof(o));
        if (o.ObjectNameTitleIndex == 510)
            return {obj, obj + qsizetype(o.DefinitionLength)};
        obj += o.TotalByteLength;
    }
    return {-1, -1};
}

} // namespace

class TestNetQueries : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this before every data row, so no row inherits the world of the one before it.
    // The tests here that need more than an empty world set their own afterwards.
    void init() { kit::resetWorld("{}"); }
    void gateways_data();
    void gateways();
    void perfDataParser_data();
    void perfDataParser();
    void truncatedBlocksNeverReadOutside();
    void trafficSnapshotFromTheMachine_data();
    void trafficSnapshotFromTheMachine();
    void httpProbe_data();
    void httpProbe();
    void httpProbeAbort();
    void installerLaunch_data();
    void installerLaunch();
    void ping_data();
    void ping();
};

// Each row holds a world, the gateways expected from it, and a text that must appear in the log.
// The log text matters most for the empty results, where it tells a query that found nothing from
// one that failed.
void TestNetQueries::gateways_data()
{
    QTest::addColumn<QByteArray>("world");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("logged");

    QTest::newRow("WLAN connected") << adapterWorld("{}", kConnected) << QStringList{"127.0.0.2"}
                                    << "\t[{6B29FC40-CA47-1067-B31D-00DD010662DA}] [Wireless] [127.0.0.2]";
    // A connection alone isn't enough: until the address is assigned, the wireless gateway must
    // stay out of the list.
    QTest::newRow("WLAN connected, DHCP not done")
        << adapterWorld(R"({"wlan": {"dhcpDelayMs": 600000}})",
                        R"(, "connection": {"ssid": "tamrix_new", "bssid": "A0B1C2D3E4F5", "since": 9e15})")
        << QStringList() << "All gateway list:";
    QTest::newRow("WLAN disconnected") << adapterWorld("{}") << QStringList() << "All gateway list:";
    // Of the four wired adapters, the one without a gateway and the unplugged one drop out. The
    // other two keep their order and the wireless one follows, giving .3, .4, .2.
    QTest::newRow("wired gateway, order kept")
        << adapterWorld(R"({"wired": [
               {"description": "First", "address": "127.0.0.150", "gateway": "127.0.0.3"},
               {"description": "No gateway", "address": "127.0.0.151"},
               {"description": "Unplugged", "plugged": false, "address": "127.0.0.152", "gateway": "127.0.0.5"},
               {"description": "Second", "address": "127.0.0.153", "gateway": "127.0.0.4"}]})",
                        kConnected)
        << QStringList{"127.0.0.3", "127.0.0.4", "127.0.0.2"} << "[Second] [127.0.0.4]";
    QTest::newRow("no address but a gateway")
        << adapterWorld(R"({"wired": [{"description": "Odd", "address": "0.0.0.0", "gateway": "127.0.0.9"}]})")
        << QStringList() << "All gateway list:";
    // The same kinds of adapter in the opposite order: the result must follow the order of the
    // listing, not put wired gateways first.
    QTest::newRow("WLAN listed first") << adapterWorld(R"({"order": "wlan-first", "wired": [
               {"address": "127.0.0.150", "gateway": "127.0.0.3"}]})",
                                                       kConnected)
                                       << QStringList{"127.0.0.2", "127.0.0.3"} << "All gateway list:";
    // Forty wired adapters and the wireless one together overflow the buffer. Error 111 is
    // ERROR_BUFFER_OVERFLOW, and the expected result is an empty list, not the part that would
    // have fitted.
    QByteArray many = R"({"wired": [)";
    for (int i = 0; i < 40; ++i)
        many += QByteArray(i ? "," : "") + R"({"address": "127.0.1.)" + QByteArray::number(i)
                + R"(", "gateway": "127.0.0.3"})";
    many += "]}";
    QTest::newRow("more adapters than the buffer holds")
        << adapterWorld(many, kConnected) << QStringList() << "GetAdaptersInfo failed, err=111";
    // 126 is ERROR_MOD_NOT_FOUND, the library itself is absent; 127 in the next row is
    // ERROR_PROC_NOT_FOUND, the library loads but lacks the function.
    QTest::newRow("no IP Helper")
        << QByteArray(R"({"modules": {"iphlpapi": {"missing": true}}})") << QStringList()
        << "iphlpapi not available! err=126";
    QTest::newRow("IP Helper without GetAdaptersInfo")
        << QByteArray(R"({"modules": {"iphlpapi": {"lacks": ["GetAdaptersInfo"]}}})") << QStringList()
        << "iphlpapi [GetAdaptersInfo] not available! err=127";
}

// The world is set before System exists, and the log capture starts before it too, so lines
// written during construction are also caught.
void TestNetQueries::gateways()
{
    QFETCH(QByteArray, world);
    QFETCH(QStringList, expected);
    QFETCH(QString, logged);
    kit::resetWorld(world);
    kit::LogCapture log;
    System system(kKey);
    QCOMPARE(system.queryGatewayList(), expected);
    QVERIFY2(log.contains(logged), qPrintable(log.lines().join(QLatin1Char('\n'))));
    // A missing library is asked for exactly twice.
    const int loads = kit::journal(QStringLiteral("module.load")).size();
    // Only the row without the library has "missing" in its world. The row that lacks just the
    // function still loads the library at the first attempt, so it counts 1.
    QCOMPARE(loads, world.contains("missing") ? 2 : 1);
}

// The rows fall into two groups: well-formed blocks in different layouts, then copies of the good
// block with a field or two overwritten. Wherever ok is false the count is 0, so a rejected block
// must hand out no interfaces at all.
void TestNetQueries::perfDataParser_data()
{
    using standin::PerfLayout;
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("count");
    QTest::addColumn<quint64>("secondReceived");

    const qint64 t = 5000000;
    const qint64 f = 10000000;
    const QByteArray good = standin::buildNetworkPerfData(twoInterfaces(), t, f);
    QTest::newRow("good") << good << true << 2 << quint64(0x1234567890ull);
    // Moving the counter must not change the result, so the parser has to find it by its
    // definition and not by a fixed position.
    PerfLayout first;
    first.receivedFirst = true;
    QTest::newRow("bytes received is the first counter")
        << standin::buildNetworkPerfData(twoInterfaces(), t, f, first) << true << 2 << quint64(0x1234567890ull);
    // Four bytes of 0x1234567890 leave 0x34567890. The other counts, 1000, 2000 and 77, fit and
    // stay the same.
    PerfLayout narrow;
    narrow.counterSize = 4;
    QTest::newRow("4-byte counters are zero-extended")
        << standin::buildNetworkPerfData(twoInterfaces(), t, f, narrow) << true << 2 << quint64(0x34567890ull);
    // The other rows have a different object ahead of the network one, which the parser must step
    // over; here there is nothing to step over.
    PerfLayout alone;
    alone.otherObjectFirst = false;
    QTest::newRow("network object alone") << standin::buildNetworkPerfData(twoInterfaces(), t, f, alone) << true
                                          << 2 << quint64(0x1234567890ull);
    // A network object without instances is a valid answer: ok is true and the list is empty,
    // unlike the next row, where the object itself is absent.
    QTest::newRow("no instances") << standin::buildNetworkPerfData({}, t, f) << true << 0 << quint64(0);
    PerfLayout noNet;
    noNet.withNetworkObject = false;
    QTest::newRow("no network object") << standin::buildNetworkPerfData(twoInterfaces(), t, f, noNet) << false << 0
                                       << quint64(0);
    PerfLayout noSent;
    noSent.withSent = false;
    QTest::newRow("bytes sent missing") << standin::buildNetworkPerfData(twoInterfaces(), t, f, noSent) << false
                                        << 0 << quint64(0);

    const Layout at = layoutOf(good);
    // Returns a changed copy, so the lies don't add up from row to row.
    auto lie = [&](qsizetype offset, quint32 value) {
        QByteArray b = good;
        poke(b, offset, value);
        return b;
    };
    QTest::newRow("header length past the end")
        << lie(offsetof(PERF_DATA_BLOCK, HeaderLength), 0x7fffffff) << false << 0 << quint64(0);
    // Still succeeds, because the network object is reached before the overstated count leads past
    // the data.
    QTest::newRow("more objects than there are")
        << lie(offsetof(PERF_DATA_BLOCK, NumObjectTypes), 9) << true << 2 << quint64(0x1234567890ull);
    // This object lies ahead of the network one, so a wrong length here keeps the walk from
    // reaching the interfaces.
    const qsizetype firstObject = qsizetype(reinterpret_cast<const PERF_DATA_BLOCK *>(good.constData())->HeaderLength);
    QTest::newRow("first object's length runs off")
        << lie(firstObject + offsetof(PERF_OBJECT_TYPE, TotalByteLength), 0xfffffff0u) << false << 0 << quint64(0);
    QTest::newRow("instances claimed beyond the data")
        << lie(at.netObject + offsetof(PERF_OBJECT_TYPE, NumInstances), 1000) << false << 0 << quint64(0);
    QTest::newRow("definition length past the end")
        << lie(at.netObject + offsetof(PERF_OBJECT_TYPE, DefinitionLength), 0xfffffff8u) << false << 0
        << quint64(0);
    QTest::newRow("name offset past the end")
        << lie(at.firstInstance + offsetof(PERF_INSTANCE_DEFINITION, NameOffset), 0x10000000) << false << 0
        << quint64(0);
    QTest::newRow("name length of zero")
        << lie(at.firstInstance + offsetof(PERF_INSTANCE_DEFINITION, NameLength), 0) << false << 0 << quint64(0);
    QTest::newRow("name longer than the data")
        << lie(at.firstInstance + offsetof(PERF_INSTANCE_DEFINITION, NameLength), 0xfffffffeu) << false << 0
        << quint64(0);
    QTest::newRow("instance length past the end")
        << lie(at.firstInstance + offsetof(PERF_INSTANCE_DEFINITION, ByteLength), 0xfffffff0u) << false << 0
        << quint64(0);
    // The first counter definition is bytes total; its offset is where the
    // definitions start. The third one is bytes received.
    const qsizetype defs = at.netObject + sizeof(PERF_OBJECT_TYPE);
    QTest::newRow("counter offset outside its block")
        << lie(defs + 2 * sizeof(PERF_COUNTER_DEFINITION) + offsetof(PERF_COUNTER_DEFINITION, CounterOffset), 4096)
        << false << 0 << quint64(0);
    QTest::newRow("counter definition length past the end")
        << lie(defs + offsetof(PERF_COUNTER_DEFINITION, ByteLength), 0x7ffffff0) << false << 0 << quint64(0);
    // A zero length would walk the same block again as often as the count
    // says; the walk must give up at once instead.
    QByteArray sameObject = lie(firstObject + offsetof(PERF_OBJECT_TYPE, TotalByteLength), 0);
    // With length 0 and a count of 4294967295, a walk that trusted both would take over four
    // billion steps; the time limit in perfDataParser() would catch that.
    poke(sameObject, offsetof(PERF_DATA_BLOCK, NumObjectTypes), 0xffffffffu);
    QTest::newRow("object of zero length, counted four billion times") << sameObject << false << 0 << quint64(0);
    QByteArray sameDefinition = lie(defs + offsetof(PERF_COUNTER_DEFINITION, ByteLength), 0);
    poke(sameDefinition, at.netObject + offsetof(PERF_OBJECT_TYPE, NumCounters), 0xffffffffu);
    QTest::newRow("counter definition of zero length, counted four billion times")
        << sameDefinition << false << 0 << quint64(0);
    QTest::newRow("empty") << QByteArray() << false << 0 << quint64(0);
}

// Runs one block through the parser and checks the result, the time taken, the header's times and,
// for two interfaces, each value.
void TestNetQueries::perfDataParser()
{
    QFETCH(QByteArray, block);
    QFETCH(bool, ok);
    QFETCH(int, count);
    QFETCH(quint64, secondReceived);
    TrafficSnapshot out;
    // An old entry put in beforehand: the count check below then proves that parsing clears the
    // list, also when it fails.
    out.interfaces.append(InterfaceTraffic{QStringLiteral("stale"), 1, 1});
    // A copy of exactly the block's size, so a read past it is caught.
    std::unique_ptr<unsigned char[]> exact(new unsigned char[size_t(block.size()) + 1]);
    std::memcpy(exact.get(), block.constData(), size_t(block.size()));
    QElapsedTimer clock;
    clock.start();
    // The empty row passes a null pointer with size 0, which must be turned down without being
    // read.
    QCOMPARE(parseNetworkPerfData(block.isEmpty() ? nullptr : exact.get(), quint64(block.size()), out), ok);
    // It runs once a second on the GUI thread.
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QStringLiteral("took %1 ms").arg(clock.elapsed())));
    QCOMPARE(out.interfaces.size(), count);
    // This holds for rejected blocks as well: the time and frequency come from the header and are
    // expected even when the walk through the objects fails later.
    if (!block.isEmpty()) {
        QCOMPARE(out.perfTime, qint64(5000000));
        QCOMPARE(out.perfFreq, qint64(10000000));
    }
    if (count == 2) {
        QCOMPARE(out.interfaces.at(0).name, QStringLiteral("Wireless Adapter"));
        QCOMPARE(out.interfaces.at(0).bytesReceived, quint64(1000));
        QCOMPARE(out.interfaces.at(0).bytesSent, quint64(2000));
        QCOMPARE(out.interfaces.at(1).name, QStringLiteral("Ethernet"));
        QCOMPARE(out.interfaces.at(1).bytesReceived, secondReceived);
        QCOMPARE(out.interfaces.at(1).bytesSent, quint64(77));
    }
}

void TestNetQueries::truncatedBlocksNeverReadOutside()
{
    // Every cut of a good block: either the interfaces that fit wholly, or
    // nothing; never a read past the end (the sanitizers watch).
    const QByteArray good = standin::buildNetworkPerfData(twoInterfaces(), 1, 1);
    // Stops one byte short of the full size, so each block tried is incomplete.
    for (qsizetype cut = 0; cut < good.size(); ++cut) {
        std::unique_ptr<unsigned char[]> exact(new unsigned char[size_t(cut) + 1]);
        std::memcpy(exact.get(), good.constData(), size_t(cut));
        TrafficSnapshot out;
        const bool ok = parseNetworkPerfData(exact.get(), quint64(cut), out);
        // The check accepts no partial result: even a cut that removes just the last byte must
        // return false with an empty list.
        QVERIFY2(!ok && out.interfaces.isEmpty(), qPrintable(QStringLiteral("cut at %1").arg(cut)));
    }
}

// A count of -1 means that the number isn't known in advance and the list must only not be empty.
// timeSet says whether the call is expected to change perfTime.
void TestNetQueries::trafficSnapshotFromTheMachine_data()
{
    QTest::addColumn<QByteArray>("traffic");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("timeSet");
    QTest::newRow("scripted") << QByteArray(R"({"interfaces": [{"name": "Wireless", "received": 10, "sent": 20}]})")
                              << 1 << true;
    // Three hundred interfaces make the data outgrow the first buffer, so the query has to go on
    // with a larger one and still return all 300.
    QByteArray many = R"({"interfaces": [)";
    for (int i = 0; i < 300; ++i)
        many += QByteArray(i ? "," : "") + R"({"name": "Interface number )" + QByteArray::number(i)
                + R"(", "received": 10, "sent": 20})";
    many += "]}";
    QTest::newRow("more than the first buffer") << many << 300 << true;
    // A failed read must empty the list and leave perfTime as the caller had it.
    QTest::newRow("read fails") << QByteArray(R"({"error": 5, "interfaces": [{"name": "x"}]})") << 0 << false;
    QTest::newRow("Linux statistics") << QByteArray(R"({"source": "linux"})") << -1 << true;
}

void TestNetQueries::trafficSnapshotFromTheMachine()
{
    QFETCH(QByteArray, traffic);
    QFETCH(int, count);
    QFETCH(bool, timeSet);
    kit::resetWorld("{\"traffic\": " + traffic + "}");
    System system(kKey);
    TrafficSnapshot out;
    // -5 is a marker for "not written", and the appended entry is an old one. Together they show
    // what the call replaces and what it leaves.
    out.perfTime = -5;
    out.interfaces.append(InterfaceTraffic());
    system.trafficSnapshot(out);
    if (count >= 0)
        QCOMPARE(out.interfaces.size(), count);
    else
        QVERIFY(!out.interfaces.isEmpty()); // at least the loopback interface
    QCOMPARE(out.perfTime != -5, timeSet);
    if (count > 0) {
        // The last interface is checked because it is the one a short read would lose: with 300 of
        // them it comes from the end of the data.
        QCOMPARE(out.interfaces.last().bytesReceived, quint64(10));
        QCOMPARE(out.interfaces.last().bytesSent, quint64(20));
        QVERIFY(out.perfFreq > 0);
    }
}

// Any HTTP answer counts as success with status 0, even 404 or 500; StatusHttpFailed is for cases
// with no answer. "refused" and "file" aren't paths but words that httpProbe() replaces with
// special addresses.
void TestNetQueries::httpProbe_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("served");
    QTest::newRow("200") << "/ok" << 0 << QStringList{"/ok"};
    QTest::newRow("404") << "/missing" << 0 << QStringList{"/missing"};
    QTest::newRow("500") << "/broken" << 0 << QStringList{"/broken"};
    QTest::newRow("302 is an answer, not followed") << "/moved" << 0 << QStringList{"/moved"};
    QTest::newRow("answer with a body without end") << "/endless" << 0 << QStringList{"/endless"};
    QTest::newRow("refused port") << "refused" << int(StatusHttpFailed) << QStringList();
    QTest::newRow("not a web address") << "file" << int(StatusHttpFailed) << QStringList();
}

void TestNetQueries::httpProbe()
{
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(QStringList, served);
    TinyHttp http;
    QString url = http.url(path);
    if (path == QLatin1String("refused")) {
        // Listening briefly obtains a port number that was free; after close() nothing listens
        // there, so the connection is refused.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
        url = QStringLiteral("http://127.0.0.1:%1/").arg(closed.serverPort());
        closed.close();
    } else if (path == QLatin1String("file")) {
        url = QStringLiteral("file://") + standin::World::filePath();
    }
    System system(kKey);
    // The caller owns the returned operation, so it is held in a unique_ptr.
    std::unique_ptr<AsyncOp> op(system.httpGet(url));
    QSignalSpy finished(op.get(), &AsyncOp::finished);
    // The spy can be attached only after httpGet() has returned. A signal sent inside the call
    // would go unseen, and the wait below would then time out.
    QCOMPARE(finished.count(), 0); // never from inside the call
    QVERIFY(finished.wait(10000));
    QCOMPARE(op->status(), status);
    // Leaves time for a second finished signal or an extra request, which the next two checks
    // would count.
    QTest::qWait(50);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(http.requests, served);
}

void TestNetQueries::httpProbeAbort()
{
    TinyHttp http;
    System system(kKey);
    std::unique_ptr<AsyncOp> op(system.httpGet(http.url(QStringLiteral("/hang"))));
    QSignalSpy finished(op.get(), &AsyncOp::finished);
    // Abort only after the server has the request, so that it hits an operation that is really
    // waiting for its reply.
    QVERIFY(QTest::qWaitFor([&] { return !http.requests.isEmpty(); }, 10000));
    op->abort();
    QTest::qWait(100);
    // An aborted operation reports isAborted() but emits no finished, so callers must not wait for
    // that signal after abort().
    QCOMPARE(finished.count(), 0);
    QVERIFY(op->isAborted());
    // Deleting a probe still waiting for its reply is fine too.
    std::unique_ptr<AsyncOp> pending(system.httpGet(http.url(QStringLiteral("/hang"))));
    // Two, because the aborted request is still in the list.
    QVERIFY(QTest::qWaitFor([&] { return http.requests.size() == 2; }, 10000));
    pending.reset();
    // Runs the event loop after the deletion, so late network events would reach the deleted
    // object here and not after the test.
    QTest::qWait(50);
}

// Only an administrator on major version 5 gets the plain "open"; the other rows expect "runas",
// which asks for elevation. In the last row the user is an administrator, but a failed membership
// test counts as not being one.
void TestNetQueries::installerLaunch_data()
{
    QTest::addColumn<int>("major");
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QString>("verb");
    QTest::addColumn<QString>("logged");
    QTest::newRow("XP administrator") << 5 << QByteArray(R"({"admin": true})") << "open"
                                      << "runUpdateSetup CheckTokenMembership ok admin=1";
    QTest::newRow("XP user") << 5 << QByteArray(R"({"admin": false})") << "runas"
                             << "runUpdateSetup CheckTokenMembership ok admin=0";
    QTest::newRow("Windows 7 user") << 6 << QByteArray(R"({"admin": false})") << "runas"
                                    << "runUpdateSetup CheckTokenMembership ok admin=0";
    QTest::newRow("membership test fails") << 6 << QByteArray(R"({"admin": true, "membershipCheckFails": true})")
                                           << "runas"
                                           << "runUpdateSetup CheckTokenMembership not ok, assume admin=FALSE";
}

void TestNetQueries::installerLaunch()
{
    QFETCH(int, major);
    QFETCH(QByteArray, user);
    QFETCH(QString, verb);
    QFETCH(QString, logged);
    kit::resetWorld("{\"windows\": {\"major\": " + QByteArray::number(major) + "}, \"user\": " + user + "}");
    // A downloaded installer that would leave a mark if it ever ran.
    const QString installer = standin::tempPath() + QStringLiteral("/zavmo-setup.exe");
    const QString mark = standin::tempPath() + QStringLiteral("/installer-ran");
    QFile f(installer);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // A real script, made executable below, so a missing mark means it wasn't started and not that
    // it couldn't run.
    f.write(QStringLiteral("#!/bin/sh\ntouch '%1'\n").arg(mark).toUtf8());
    f.close();
    f.setPermissions(f.permissions() | QFileDevice::ExeUser);

    kit::LogCapture log;
    System system(kKey);
    // Its window handle must arrive as the owner of the launch, which is compared with winId()
    // below.
    QWidget parent;
    system.runUpdateSetup(&parent, installer);
    QVERIFY(log.contains(QStringLiteral("runUpdateSetup navivePath: ") + installer));
    QVERIFY2(log.contains(logged), qPrintable(log.lines().join(QLatin1Char('\n'))));
    QCOMPARE(log.countMessage(QStringLiteral("runUpdateSetup ShellExecuteEx ok")), 1);
    const QList<QJsonObject> launches = kit::journal(QStringLiteral("process.launch"));
    // Exactly one launch: a failed or repeated attempt with another verb would add an entry.
    QCOMPARE(launches.size(), 1);
    QCOMPARE(launches.first().value(QStringLiteral("verb")).toString(), verb);
    QCOMPARE(launches.first().value(QStringLiteral("file")).toString(), installer);
    QCOMPARE(launches.first().value(QStringLiteral("params")).toArray(), QJsonArray());
    QVERIFY(!launches.first().value(QStringLiteral("ran")).toBool());
    // The journal is JSON, whose numbers are read as doubles, so both sides are converted to the
    // same integer type.
    QCOMPARE(quint64(launches.first().value(QStringLiteral("owner")).toDouble()), quint64(parent.winId()));
    // Gives a script that was started by mistake time to create its mark.
    QTest::qWait(100);
    QVERIFY(!QFile::exists(mark));
}

// The arguments ask for one echo (-n 1) with a timeout of one millisecond (-w 1). Exit code 0 goes
// with a reply; silence, an unknown name and a missing address all give 1, so only the printed
// text tells them apart.
void TestNetQueries::ping_data()
{
    QTest::addColumn<QByteArray>("hosts");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("printed");
    const QStringList once = {"-n", "1", "-w", "1", "127.0.0.2"};
    QTest::newRow("router up") << QByteArray(R"({"127.0.0.2": {"up": true}})") << once << 0
                               << "Reply from 127.0.0.2: bytes=32 time<1ms TTL=64";
    QTest::newRow("router down") << QByteArray(R"({"127.0.0.2": {"up": false}})") << once << 1
                                 << "Request timed out.";
    // The two restart rows differ only in downUntil: at 9e15 the host is still down, at 1 it is
    // back. They look at the statistics instead of the reply line.
    QTest::newRow("router restarting")
        << QByteArray(R"({"127.0.0.2": {"up": true, "downUntil": 9e15}})") << once << 1 << "Lost = 1 (100% loss)";
    QTest::newRow("restart over") << QByteArray(R"({"127.0.0.2": {"up": true, "downUntil": 1}})") << once << 0
                                  << "Received = 1, Lost = 0 (0% loss)";
    QTest::newRow("unknown address") << QByteArray("{}") << once << 1 << "Request timed out.";
    QTest::newRow("a name, not an address") << QByteArray("{}") << QStringList{"-n", "1", "-w", "1", "router"} << 1
                                   << "Ping request could not find host";
    QTest::newRow("no address") << QByteArray("{}") << QStringList{"-n", "1", "-w", "1"} << 1 << "Usage: ping";
}

void TestNetQueries::ping()
{
    QFETCH(QByteArray, hosts);
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, printed);
    kit::resetWorld("{\"hosts\": " + hosts + "}");
    QByteArray out;
    QCOMPARE(kit::runTool(QStringLiteral("ping"), args, &out), exitCode);
    // Only a part of the output has to match; on failure the whole output is shown.
    QVERIFY2(out.contains(printed.toUtf8()), out.constData());
}

int main(int argc, char **argv)
{
    // A full QApplication is needed because installerLaunch() creates a QWidget.
    QApplication app(argc, argv);
    TestNetQueries test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_netqueries.moc"
