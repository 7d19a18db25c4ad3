/*
 * Runs an AsyncOp subclass through scripted finishes and aborts and checks that the first of them
 * settles the operation: a finish emits one signal, an abort emits none. ProbeOp makes
 * notifyFinished() callable from the test and counts the doAbort() calls, and lifecycle() replays
 * the steps of a row on a fresh probe. The other tests cover the value map with its lower-cased
 * keys and the state a receiver sees during the signal.
 */
#include "base/AsyncOp.h"

#include <QSignalSpy>
#include <QTest>

namespace {
// An operation that lets the test finish it and counts its abort hooks.
class ProbeOp : public AsyncOp
{
public:
    int aborts = 0;
    bool finishInAbort = false;
    void finish(int status) { notifyFinished(status); }

protected:
    void doAbort() override
    {
        ++aborts;
        if (finishInAbort)
            notifyFinished(StatusOk);
    }
};
} // namespace

class TestAsyncOp : public QObject
{
    Q_OBJECT
private slots:
    void lifecycle_data();
    void lifecycle();
    void values();
    void receiverSeesFinalState();
};

void TestAsyncOp::lifecycle_data()
{
    QTest::addColumn<QString>("steps"); // f0 = finish with 0, f-1, a = abort, A = abort whose hook finishes
    QTest::addColumn<int>("signals_");
    QTest::addColumn<bool>("finished");
    QTest::addColumn<bool>("aborted");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("aborts");
    QTest::newRow("finish once") << "f0" << 1 << true << false << 0 << 0;
    QTest::newRow("second finish ignored") << "f0 f-1" << 1 << true << false << 0 << 0;
    QTest::newRow("abort then finish") << "a f0" << 0 << false << true << 0 << 1;
    // The finish came first, so abort() may neither set the aborted flag nor run the hook.
    QTest::newRow("finish then abort") << "f-1 a" << 1 << true << false << -1 << 0;
    QTest::newRow("abort twice") << "a a" << 0 << false << true << 0 << 1;
    // Here doAbort() calls notifyFinished() itself. No signal may follow, so the abort has to
    // count before the hook runs.
    QTest::newRow("hook that finishes emits nothing") << "A" << 0 << false << true << 0 << 1;
}

void TestAsyncOp::lifecycle()
{
    QFETCH(QString, steps);
    ProbeOp op;
    QSignalSpy spy(&op, &AsyncOp::finished);
    for (const QString &step : steps.split(QLatin1Char(' '))) {
        if (step.startsWith(QLatin1Char('f'))) {
            // mid(1) drops the f, so "f-1" finishes with -1.
            op.finish(step.mid(1).toInt());
        } else {
            op.finishInAbort = step == QLatin1String("A");
            op.abort();
        }
    }
    QTEST(int(spy.count()), "signals_");
    QTEST(op.isFinished(), "finished");
    QTEST(op.isAborted(), "aborted");
    QTEST(op.status(), "status");
    QTEST(op.aborts, "aborts");
}

void TestAsyncOp::values()
{
    ProbeOp op;
    op.setValue("ResponseCode", 7);
    QCOMPARE(op.value("responsecode").toInt(), 7);
    QCOMPARE(op.value("RESPONSECODE").toInt(), 7);
    QCOMPARE(op.values().keys(), QStringList{QStringLiteral("responsecode")});
    QVERIFY(!op.value("missing").isValid());

    // "mac" sorts after "Mac": the later entry of the argument wins.
    QVariantMap m;
    m.insert(QStringLiteral("Mac"), QStringLiteral("upper"));
    m.insert(QStringLiteral("mac"), QStringLiteral("lower"));
    op.setValues(m);
    QCOMPARE(op.value("MAC").toString(), QStringLiteral("lower"));
    QCOMPARE(op.value("responsecode").toInt(), 7); // merged, not replaced

    ProbeOp other;
    other.setValue("x", 1);
    // Unlike setValues(), copyValues() replaces the whole map: responsecode and mac are gone
    // afterwards.
    op.copyValues(&other);
    QCOMPARE(op.values().keys(), QStringList{QStringLiteral("x")});
    // Copying from itself must keep the values; clearing the target before reading the source
    // would lose them.
    op.copyValues(&op);
    QCOMPARE(op.value("x").toInt(), 1);
}

void TestAsyncOp::receiverSeesFinalState()
{
    ProbeOp op;
    bool seen = false;
    // The lambda runs inside finish(), so flag, status and values must all be in place before the
    // signal goes out.
    connect(&op, &AsyncOp::finished, this, [&] {
        seen = op.isFinished() && op.status() == -6998 && op.value("a").toInt() == 3;
    });
    op.setValue("a", 3);
    op.finish(-6998);
    QVERIFY(seen);
}

QTEST_GUILESS_MAIN(TestAsyncOp)
#include "tst_asyncop.moc"
