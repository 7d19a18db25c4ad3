// A router's reply is a few kilobytes: a far larger or endless one is cut
// off as it arrives, memory stays bounded and the event loop keeps running.
#include "tests/support/RouterOpsKit.h"

#include "sim/lib/HttpSim.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

using namespace RouterOpsKit;

namespace {

// Peak resident memory of this process (simulators included), in KiB.
qint64 peakKiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Counts the event loop's turns through a short timer and keeps the longest
// gap between two of them.
class Heartbeat
{
public:
    Heartbeat()
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longest = qMax(m_longest, m_clock.restart());
            ++m_beats;
        });
        m_clock.start();
        m_timer.start();
    }
    qint64 longestGap() const { return qMax(m_longest, m_clock.elapsed()); }
    int beats() const { return m_beats; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
    int m_beats = 0;
};

const qint64 kBodyBytes = 400LL * 1024 * 1024;
// Far below the body: a client that buffered it would pass this at once.
const qint64 kAllowedGrowthKiB = 96 * 1024;

} // namespace

class TestRouterBounds : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void replyBounded_data();
    void replyBounded();

private:
    Logger m_logger;
    RouterSim m_sim;
    HttpSim m_http;
    QString m_router;
};

void TestRouterBounds::initTestCase()
{
    bean();
    m_router = m_sim.addRouter(QJsonObject{{QStringLiteral("world"), false}});
    QVERIFY(!m_router.isEmpty());
    QVERIFY(m_http.listen(SimAddress::next(), 0) > 0);
    bean().soapCore()->setHost(m_router);
}

void TestRouterBounds::init()
{
    m_sim.clearFaults();
    m_http.clearRules();
}

void TestRouterBounds::replyBounded_data()
{
    QTest::addColumn<bool>("soap");
    QTest::addColumn<QJsonObject>("reply");
    QTest::addColumn<int>("status");
    // The SOAP client ends such a reply as a failed exchange.
    QTest::newRow("SOAP, 400 MiB") << true << QJsonObject{{"kind", "huge"}, {"bytes", double(kBodyBytes)}} << -4000;
    QTest::newRow("SOAP, endless") << true << QJsonObject{{"kind", "endless"}} << -4000;
    // The internet check needs the status line only: any answer counts.
    QTest::newRow("internet, 400 MiB") << false << QJsonObject{{"fillBytes", double(kBodyBytes)}} << 0;
    QTest::newRow("internet, endless") << false << QJsonObject{{"fillBytes", -1}} << 0;
}

void TestRouterBounds::replyBounded()
{
    QFETCH(bool, soap);
    QFETCH(QJsonObject, reply);
    QFETCH(int, status);
    if (soap) {
        QVERIFY(m_sim.addFault(fault(m_router, QStringLiteral("GetInfo"), reply.value(QStringLiteral("kind")).toString(),
                                     reply)) > 0);
    } else {
        reply.insert(QStringLiteral("path"), QStringLiteral("*"));
        QVERIFY(m_http.addRule(reply) > 0);
    }
    const qint64 peakBefore = peakKiB();
    QVERIFY(peakBefore > 0);
    Heartbeat heartbeat;
    std::unique_ptr<AsyncOp> op(soap ? bean().soapCore()->invoke(QStringLiteral("DeviceInfo"), QStringLiteral("GetInfo"))
                                     : bean().checkInternet(m_http.hostPort(), 5000, 0));
    QCOMPARE(waitStatus(op.get(), 20000), status);
    const qint64 growth = peakKiB() - peakBefore;
    QVERIFY2(growth < kAllowedGrowthKiB, qPrintable(QStringLiteral("peak grew by %1 KiB").arg(growth)));
    QVERIFY2(heartbeat.longestGap() < 1000,
             qPrintable(QStringLiteral("the event loop stood still for %1 ms").arg(heartbeat.longestGap())));
    op.reset();
    QVERIFY(QTest::qWaitFor([&] { return m_sim.busyConnections() == 0 && m_http.openConnections() == 0; }, 5000));
}

QTEST_MAIN(TestRouterBounds)
#include "tst_router_bounds.moc"
