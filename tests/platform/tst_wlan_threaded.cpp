// The threaded operation base: work in a thread of its own, the report on
// the GUI thread and never inside the call that started it, aborts that
// swallow the report, and deletion that waits for the work.
#include "platform/ThreadedAsyncOp.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <functional>

namespace {
class ScriptedOp : public ThreadedAsyncOp
{
public:
    std::function<int(ScriptedOp *, QVariantMap &)> work;
    std::atomic<bool> started{false};
    std::atomic<bool> done{false};
    QThread *workThread = nullptr;

    ~ScriptedOp() override { waitForWorker(); }
    int runInThread(QVariantMap &result) override
    {
        workThread = QThread::currentThread();
        started = true;
        const int status = work ? work(this, result) : ThreadedAsyncOp::runInThread(result);
        done = true;
        return status;
    }
};
} // namespace

class TestWlanThreaded : public QObject
{
    Q_OBJECT
private slots:
    void reports_data();
    void reports();
    void abortSwallowsTheReport();
    void deletionWaitsForTheWork_data();
    void deletionWaitsForTheWork();
};

void TestWlanThreaded::reports_data()
{
    QTest::addColumn<bool>("baseWork");
    QTest::addColumn<int>("status");
    QTest::addColumn<QVariantMap>("values"); // as the work leaves them
    QTest::addColumn<QVariantMap>("expected");
    QTest::newRow("base work: 0, no values") << true << 0 << QVariantMap() << QVariantMap();
    QTest::newRow("values lower-cased") << false << -6998 << QVariantMap{{"SsidList", 1}, {"Mac", "x"}}
                                        << QVariantMap{{"ssidlist", 1}, {"mac", "x"}};
}

void TestWlanThreaded::reports()
{
    QFETCH(bool, baseWork);
    QFETCH(int, status);
    QFETCH(QVariantMap, values);
    QFETCH(QVariantMap, expected);
    ScriptedOp op;
    if (!baseWork)
        op.work = [&](ScriptedOp *, QVariantMap &r) {
            r = values;
            return status;
        };
    QSignalSpy spy(&op, &AsyncOp::finished);
    QThread *reportThread = nullptr;
    connect(&op, &AsyncOp::finished, this, [&] { reportThread = QThread::currentThread(); });
    op.start();
    // Even work that returns at once reports only through the event loop:
    // wait for it without running the loop.
    QElapsedTimer bound;
    bound.start();
    while (!op.done && bound.elapsed() < 5000)
        QThread::msleep(1);
    QVERIFY(op.done);
    QCOMPARE(spy.count(), 0);
    QVERIFY(!op.isFinished());
    QVERIFY(spy.wait(5000));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(op.status(), status);
    QCOMPARE(op.values(), expected);
    QCOMPARE(reportThread, QThread::currentThread());
    QVERIFY(op.workThread != QThread::currentThread());
}

void TestWlanThreaded::abortSwallowsTheReport()
{
    ScriptedOp op;
    op.work = [](ScriptedOp *self, QVariantMap &r) {
        r.insert(QStringLiteral("Late"), true);
        // Queued before the report: the GUI thread aborts between the two.
        QMetaObject::invokeMethod(self, [self] { self->abort(); }, Qt::QueuedConnection);
        return 0;
    };
    QSignalSpy spy(&op, &AsyncOp::finished);
    op.start();
    QVERIFY(QTest::qWaitFor([&] { return op.value("late").isValid(); }, 5000));
    QVERIFY(op.isAborted());
    QVERIFY(!op.isFinished());
    QCOMPARE(spy.count(), 0);
}

void TestWlanThreaded::deletionWaitsForTheWork_data()
{
    QTest::addColumn<bool>("abortFirst");
    QTest::addColumn<bool>("workEndsEarly");
    QTest::newRow("work ignores the abort flag") << false << false;
    QTest::newRow("work checks the abort flag") << true << true;
}

void TestWlanThreaded::deletionWaitsForTheWork()
{
    QFETCH(bool, abortFirst);
    QFETCH(bool, workEndsEarly);
    std::atomic<bool> finishedAll{false};
    auto *op = new ScriptedOp;
    op->work = [&](ScriptedOp *self, QVariantMap &) {
        // 40 steps of 10 ms; a careful worker stops at the abort flag.
        for (int i = 0; i < 40; ++i) {
            if (abortFirst && self->isAborted())
                return 0;
            QThread::msleep(10);
        }
        finishedAll = true;
        return 0;
    };
    QSignalSpy spy(op, &AsyncOp::finished);
    op->start();
    QVERIFY(QTest::qWaitFor([&] { return op->started.load(); }, 5000));
    if (abortFirst)
        op->abort();
    QElapsedTimer timer;
    timer.start();
    delete op; // returns only when the work has returned
    QCOMPARE(finishedAll.load(), !workEndsEarly);
    if (workEndsEarly)
        QVERIFY(timer.elapsed() < 300);
    QCoreApplication::processEvents(); // a report still queued went with the object
    QCOMPARE(spy.count(), 0);
}

QTEST_GUILESS_MAIN(TestWlanThreaded)
#include "tst_wlan_threaded.moc"
