// The worker pages' one pending operation: taken when it finished, dropped
// when the page goes.
#include "base/AsyncOp.h"
#include "pages/PageShared.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

namespace {
// Lets a test end an operation by hand, with the status it chooses.
class ProbeOp : public AsyncOp
{
public:
    void finish(int status) { notifyFinished(status); }
};
} // namespace

class TestWorkerPattern : public QObject
{
    Q_OBJECT
private slots:
    void takeFinished();
    void dropPending();
};

void TestWorkerPattern::takeFinished()
{
    QPointer<AsyncOp> held = new ProbeOp;
    // A second pointer follows the object, because taking the operation clears the first.
    QPointer<AsyncOp> watch = held;
    AsyncOp *taken = nullptr;
    int statusSeen = 0;
    connect(held, &AsyncOp::finished, this, [&] {
        taken = takeFinishedOp(held);
        // Cleared first, still readable.
        QVERIFY(!held);
        statusSeen = taken->status();
    });
    // The handler runs inside this call, so what it noted can be checked on the next line.
    static_cast<ProbeOp *>(held.data())->finish(StatusWlanRadioOff);
    QCOMPARE(taken, watch.data());
    QCOMPARE(statusSeen, int(StatusWlanRadioOff));
    QVERIFY(watch);
    // Taking the operation only schedules its deletion, so that the handler can still read it.
    // Delivering the deferred deletes shows that it does go.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!watch);
    QCOMPARE(takeFinishedOp(held), nullptr);
}

void TestWorkerPattern::dropPending()
{
    auto *op = new ProbeOp;
    QPointer<AsyncOp> held = op;
    QSignalSpy finished(op, &AsyncOp::finished);
    QSignalSpy destroyed(op, &QObject::destroyed);
    // Dropping, by contrast, destroys the operation at once and lets no finished signal out.
    dropPendingOp(held);
    QVERIFY(!held);
    QCOMPARE(destroyed.count(), 1);
    QCOMPARE(finished.count(), 0);
    // Nothing pending: nothing to do.
    dropPendingOp(held);
    QVERIFY(!held);
}

QTEST_GUILESS_MAIN(TestWorkerPattern)
#include "tst_worker_pattern.moc"
