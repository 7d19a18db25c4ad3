// The traffic meter: sequences of samples of the machine's interface
// counters against the rates and the change signals, and the time base.
#include "tests/app/CoreFixture.h"

#include "app/TrafficMeter.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

#include <limits>

namespace {

// One sample of the sequence, as the machine will report it.
struct Step
{
    QJsonArray interfaces; // {"name", "received", "sent"}
    int error = 0;         // the performance data read fails with it
    bool timeBack = false; // the previous time stamp lies after the new one
    // These are bytes, not rates: sequences() divides them by the seconds it measures between two
    // samples, because that gap differs from run to run.
    double growthIn = 0;     // expected bytes of that step
    double growthOut = 0;
};

QJsonObject nic(const char *name, double received, double sent)
{
    return QJsonObject{{QStringLiteral("name"), QString::fromLatin1(name)},
                       {QStringLiteral("received"), received},
                       {QStringLiteral("sent"), sent}};
}

Step step(QJsonArray interfaces, double growthIn, double growthOut)
{
    Step s;
    s.interfaces = interfaces;
    s.growthIn = growthIn;
    s.growthOut = growthOut;
    return s;
}

// Takes a finished step and returns a changed copy, so it can wrap step(...) inside a table row.
Step backward(Step s)
{
    s.timeBack = true;
    return s;
}

// The expected growth keeps its default of zero: a failed read must drop both rates to 0, which
// counts as a change when they were above it.
Step failed()
{
    Step s;
    s.error = 5; // access denied
    return s;
}

using Steps = QList<Step>;

// Replaces the whole traffic object instead of merging into it, so a good step also removes the
// error that a failed step before it had put there.
bool setWorld(const Step &s)
{
    return standin::World::update([&](QJsonObject &doc) {
        QJsonObject traffic{{QStringLiteral("source"), QStringLiteral("world")},
                            {QStringLiteral("interfaces"), s.interfaces}};
        if (s.error)
            traffic.insert(QStringLiteral("error"), s.error);
        doc.insert(QStringLiteral("traffic"), traffic);
    });
}

} // namespace

// Lets addColumn and QFETCH carry the list. The macro has to stand at global scope, outside the
// unnamed namespace.
Q_DECLARE_METATYPE(Steps)

class TestTraffic : public QObject
{
    Q_OBJECT

private slots:
    void sequences_data();
    void sequences();
    void elapsedSeconds_data();
    void elapsedSeconds();
};

void TestTraffic::sequences_data()
{
    QTest::addColumn<QJsonArray>("baseline");
    QTest::addColumn<Steps>("steps");
    QTest::addColumn<int>("incomingSignals");
    QTest::addColumn<int>("outgoingSignals");

    const QJsonArray one{nic("eth0", 1000, 500)};
    // clang-format off
    QTest::newRow("growth, then steady")
        << one
        << Steps{step({nic("eth0", 3000, 600)}, 2000, 100),
                 step({nic("eth0", 3000, 600)}, 0, 0),
                 step({nic("eth0", 3000, 600)}, 0, 0)}
        << 2 << 2;
    // Sent bytes stay at 500, so the outgoing rate stays 0 and gives no signal, while the incoming
    // rate goes from 0 to a positive value and back: two changes.
    QTest::newRow("only received grows")
        << one
        << Steps{step({nic("eth0", 5000, 500)}, 4000, 0),
                 step({nic("eth0", 5000, 500)}, 0, 0)}
        << 2 << 0;
    // Growth is taken from the sum over the interfaces: 1000 received becomes 1000 + 70000, so the
    // first step counts the new interface in full. When it goes, the sum falls from 71100 to 1200.
    QTest::newRow("interface appears and disappears")
        << one
        << Steps{step({nic("eth0", 1000, 500), nic("wlan0", 70000, 9000)}, 70000, 9000),
                 step({nic("eth0", 1100, 550), nic("wlan0", 70000, 9000)}, 100, 50),
                 // the total falls: no traffic, and the next step measures from there
                 step({nic("eth0", 1200, 600)}, 0, 0),
                 step({nic("eth0", 1300, 700)}, 100, 100)}
        << 4 << 4;
    // (equal stamps: see elapsedSeconds; the machine's clock never stands)
    QTest::newRow("backward time stamps count one second")
        << one
        << Steps{backward(step({nic("eth0", 1500, 700)}, 500, 200)),
                 backward(step({nic("eth0", 1800, 800)}, 300, 100))}
        << 2 << 2;
    // The received total falls from 1000 to 10, which counts as no traffic and gives no signal
    // because the rate was 0 already. The 10 is the new base, so 20 means a growth of 10.
    QTest::newRow("counter reset")
        << one
        << Steps{step({nic("eth0", 10, 5)}, 0, 0),
                 step({nic("eth0", 20, 5)}, 10, 0)}
        << 1 << 0;
    QTest::newRow("no interfaces at all")
        << QJsonArray()
        << Steps{step({}, 0, 0), step({}, 0, 0)}
        << 0 << 0;
    // A failed read is an empty sample; the next good one counts in full.
    QTest::newRow("failed sample")
        << one
        << Steps{step({nic("eth0", 2000, 1000)}, 1000, 500),
                 failed(),
                 step({nic("eth0", 2500, 1200)}, 2500, 1200)}
        << 3 << 3;
    // clang-format on
}

void TestTraffic::sequences()
{
    QFETCH(QJsonArray, baseline);
    QFETCH(Steps, steps);
    QFETCH(int, incomingSignals);
    QFETCH(int, outgoingSignals);

    Plovane &app = *Plovane::instance();
    // The application object outlives a row, so the rates of the row before are cleared here; the
    // expected signal counts start from 0.
    AppHarness::incomingBPS() = 0;
    AppHarness::outgoingBPS() = 0;
    Step start;
    start.interfaces = baseline;
    QVERIFY(setWorld(start));
    app.sampleNetworkCounters();
    QCOMPARE(AppHarness::traffic().interfaces.size(), baseline.size());

    // Created after the baseline sample, so the counts at the end hold the changes of the steps
    // alone.
    QSignalSpy incoming(&app, &Plovane::incomingBPSChanged);
    QSignalSpy outgoing(&app, &Plovane::outgoingBPSChanged);
    int index = 0;
    for (const Step &s : steps) {
        const QByteArray where = QByteArray("step ") + QByteArray::number(index++);
        QVERIFY2(setWorld(s), where.constData());
        // Let the machine's clock move on between samples.
        QTest::qWait(5);
        // Read before the stamp is overwritten below. The largest qint64 then lies after whatever
        // the clock reports, which makes the new sample look like a step back in time.
        const qint64 before = AppHarness::traffic().perfTime;
        if (s.timeBack)
            AppHarness::traffic().perfTime = std::numeric_limits<qint64>::max();
        app.calcNetworkPerf();
        // Stays 1 for a backward stamp, which is the rule under test, and for a failed read, where
        // zero growth makes the divisor irrelevant.
        double seconds = 1;
        if (s.error) {
            QVERIFY2(AppHarness::traffic().interfaces.isEmpty(), where.constData());
            QCOMPARE(AppHarness::traffic().perfTime, before); // a failed read leaves the time
        } else if (!s.timeBack) {
            QVERIFY2(AppHarness::traffic().perfTime > before, where.constData());
            // Works from the stamps the program itself stored, so a slow machine does not upset
            // the result: 50000 ticks at 10000000 per second are 0.005 seconds, and 2000 bytes
            // then mean 400000 per second.
            seconds = double(AppHarness::traffic().perfTime - before) / double(AppHarness::traffic().perfFreq);
        }
        // qFuzzyCompare is relative and of no use next to zero, so 1 is added to both sides; a
        // rate of 0 is then compared as 1 against 1.
        QVERIFY2(qFuzzyCompare(1 + app.incomingBPS(), 1 + s.growthIn / seconds), where.constData());
        QVERIFY2(qFuzzyCompare(1 + app.outgoingBPS(), 1 + s.growthOut / seconds), where.constData());
    }
    QCOMPARE(incoming.size(), incomingSignals);
    QCOMPARE(outgoing.size(), outgoingSignals);
}

void TestTraffic::elapsedSeconds_data()
{
    QTest::addColumn<qint64>("previous");
    QTest::addColumn<qint64>("time");
    QTest::addColumn<qint64>("frequency");
    QTest::addColumn<double>("seconds");

    const qint64 max = std::numeric_limits<qint64>::max();
    const qint64 min = std::numeric_limits<qint64>::min();
    QTest::newRow("two seconds") << qint64(1000) << qint64(21000) << qint64(10000) << 2.0;
    QTest::newRow("half a second") << qint64(0) << qint64(5000) << qint64(10000) << 0.5;
    QTest::newRow("equal") << qint64(7000) << qint64(7000) << qint64(10000) << 1.0;
    QTest::newRow("backward") << qint64(9000) << qint64(7000) << qint64(10000) << 1.0;
    // A frequency of zero or below gives no usable time base, so the gap counts as one second, as
    // it does for equal or backward stamps.
    QTest::newRow("zero frequency") << qint64(0) << qint64(5000) << qint64(0) << 1.0;
    QTest::newRow("negative frequency") << qint64(0) << qint64(5000) << qint64(-10000) << 1.0;
    // The distance is 2^64 - 1, which a signed 64-bit subtraction cannot hold. Divided by the
    // largest qint64 it comes to 2.0 in double precision.
    QTest::newRow("whole range, no overflow") << min << max << max << 2.0;
}

void TestTraffic::elapsedSeconds()
{
    QFETCH(qint64, previous);
    QFETCH(qint64, time);
    QFETCH(qint64, frequency);
    QFETCH(double, seconds);
    TrafficSnapshot sample;
    sample.perfTime = time;
    sample.perfFreq = frequency;
    QCOMPARE(TrafficMeter::elapsedSeconds(previous, sample), seconds);
}

int main(int argc, char **argv)
{
    return AppHarness::exec<TestTraffic>(argc, argv, coreParts());
}

#include "tst_traffic.moc"
