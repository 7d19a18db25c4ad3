// The time-limited operation and the modal wait.
#include "tests/app/PagesFixture.h"

#include "base/AsyncOp.h"
#include "app/TimeLimitedOp.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>

namespace {
// Finishes by itself after a delay with a status and the value "ssid".
class DelayedOp : public AsyncOp
{
public:
    // The delay starts at construction, so a test's times count from where it declares the
    // operation.
    DelayedOp(int delayMs, int status) : m_status(status)
    {
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            // Set before the finish is announced, so whoever handles the signal can already read
            // it.
            setValue("ssid", QStringLiteral("tamrix_new"));
            notifyFinished(m_status);
        });
        m_timer.start(delayMs);
    }
    // Ends the operation at a moment the test picks and sets no value. The timer is left running,
    // so the test that calls this uses a delay of a minute.
    void finish(int status) { notifyFinished(status); }

protected:
    // With the timer stopped, an aborted operation cannot announce a finish afterwards.
    void doAbort() override { m_timer.stop(); }

private:
    QTimer m_timer;
    int m_status;
};

// Counts how often the watched widget was disabled.
class EnabledWatch : public QObject
{
public:
    explicit EnabledWatch(QWidget *widget) : m_widget(widget) { widget->installEventFilter(this); }
    int disabled = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The same event comes for disabling and for enabling, and the widget already has its new
        // state by then. Testing that state leaves the disabling ones.
        if (watched == m_widget && event->type() == QEvent::EnabledChange && !m_widget->isEnabled())
            ++disabled;
        // Never swallows an event, so the widget behaves as if it were not watched.
        return false;
    }

private:
    QWidget *m_widget;
};
} // namespace

class TestPagesTimed : public QObject
{
    Q_OBJECT
private slots:
    void timeLimit_data();
    void timeLimit();
    void timeLimitDeletedEarly();
    void waitDecidedBefore_data();
    void waitDecidedBefore();
    void wait_data();
    void wait();
    // Last: once the application quits, every later nested loop returns at once.
    void waitEndsWhenTheApplicationQuits_data();
    void waitEndsWhenTheApplicationQuits();
};

void TestPagesTimed::timeLimit_data()
{
    QTest::addColumn<int>("opMs");
    QTest::addColumn<int>("limitMs");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("timeout");
    // The status -1 is the inner operation's own, passed on unchanged because it ended before the
    // limit.
    QTest::newRow("operation first") << 60 << 400 << -1 << false;
    QTest::newRow("limit first") << 5000 << 200 << 0 << true;
}

void TestPagesTimed::timeLimit()
{
    QFETCH(int, opMs);
    QFETCH(int, limitMs);
    QFETCH(int, status);
    QFETCH(bool, timeout);
    // A guarded pointer because the limited operation takes over the inner one and deletes it.
    QPointer<DelayedOp> inner = new DelayedOp(opMs, -1);
    QSignalSpy innerFinished(inner.data(), &AsyncOp::finished);
    TimeLimitedOp op(inner, limitMs);
    QSignalSpy finished(&op, &AsyncOp::finished);

    // Longer than both times together, so this runs out only if neither side decides.
    QVERIFY(finished.wait(opMs + limitMs + 2000));
    QCOMPARE(op.status(), status);
    // Present either way, not merely false by default.
    QCOMPARE(op.value("timeout"), QVariant(timeout));
    // The inner operation's values are passed on when it finishes by itself. On a timeout it never
    // got to set this one.
    QCOMPARE(op.value("ssid").isValid(), !timeout);
    if (timeout) {
        QVERIFY(inner && inner->isAborted());
    } else {
        // Handed to deferred deletion, readable until then.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!inner);
    }

    // Nothing changes once decided, not even when the other side's time comes.
    QTest::qWait(qMin(opMs, limitMs) + 200);
    QCOMPARE(finished.count(), 1);
    // Giving up the inner operation must not count as a finish, hence 0 on a timeout.
    QCOMPARE(innerFinished.count(), timeout ? 0 : 1);
    QCOMPARE(op.status(), status);
    QCOMPARE(op.value("timeout"), QVariant(timeout));
}

void TestPagesTimed::timeLimitDeletedEarly()
{
    QPointer<DelayedOp> inner = new DelayedOp(100, 0);
    // Both times are 100 ms, so the wait of 250 ms below goes past the operation's end and the
    // limit alike.
    auto *op = new TimeLimitedOp(inner, 100);
    QSignalSpy finished(op, &AsyncOp::finished);
    QVERIFY(inner);
    delete op;
    // Gone along with its owner at once, not through deferred deletion.
    QVERIFY(!inner);
    QTest::qWait(250);
    QCOMPARE(finished.count(), 0);
}

void TestPagesTimed::waitDecidedBefore_data()
{
    QTest::addColumn<bool>("finished");
    QTest::addColumn<bool>("result");
    QTest::newRow("finished") << true << true;
    QTest::newRow("aborted") << false << false;
}

void TestPagesTimed::waitDecidedBefore()
{
    QFETCH(bool, finished);
    QFETCH(bool, result);
    Plovane &app = AppHarness::app();
    // The minute keeps the operation's timer out of the test, so what decides is the call below.
    DelayedOp op(60000, 0);
    if (finished)
        op.finish(StatusOk);
    else
        op.abort();
    EnabledWatch watch(AppHarness::mainWindow());
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(app.waitModal(&op, -1), result);
    // An operation that is already decided has to be answered without waiting.
    QVERIFY(clock.elapsed() < 150);
    // The main window was not disabled even for a moment.
    QCOMPARE(watch.disabled, 0);
}

void TestPagesTimed::wait_data()
{
    QTest::addColumn<int>("opMs");
    QTest::addColumn<int>("closeMs"); // -1: no close request
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("disabled");
    // A wait this short ends before the window is disabled, which spares the user a flicker.
    QTest::newRow("within the grace period") << 50 << -1 << true << 0;
    QTest::newRow("longer") << 700 << -1 << true << 1;
    // The request comes at 400 ms, when the window is already disabled, long before the operation
    // would end.
    QTest::newRow("close request") << 5000 << 400 << false << 1;
}

void TestPagesTimed::wait()
{
    QFETCH(int, opMs);
    QFETCH(int, closeMs);
    QFETCH(bool, result);
    QFETCH(int, disabled);
    Plovane &app = AppHarness::app();
    MainWindow *window = AppHarness::mainWindow();
    window->show();
    EnabledWatch watch(window);
    DelayedOp op(opMs, 0);
    bool enabledAt300 = true;
    QTimer::singleShot(300, this, [&] { enabledAt300 = window->isEnabled(); });
    // Starts as true, so a close request that never ran would fail the check below just like one
    // that was granted.
    bool closed = true;
    if (closeMs >= 0)
        QTimer::singleShot(closeMs, this, [&] { closed = window->close(); });

    QCOMPARE(app.waitModal(&op, -1), result);
    QCOMPARE(watch.disabled, disabled);
    // In the two longer rows the window is already disabled at 300 ms, so the grace period has to
    // be over by then.
    QCOMPARE(enabledAt300, disabled == 0);
    // Enabled again by the time the wait returns, whether the operation finished or was given up.
    QVERIFY(window->isEnabled());
    if (closeMs >= 0) {
        // Refused: the window stays and the operation is given up.
        QVERIFY(!closed);
        QVERIFY(window->isVisible());
        QVERIFY(op.isAborted());
    } else {
        QVERIFY(op.isFinished());
    }
    // The window closes normally again once the wait is over.
    QVERIFY(window->close());
}

void TestPagesTimed::waitEndsWhenTheApplicationQuits_data()
{
    QTest::addColumn<int>("quitMs");
    QTest::newRow("during the modal loop") << 400;
    QTest::newRow("during the grace period") << 50;
}

void TestPagesTimed::waitEndsWhenTheApplicationQuits()
{
    QFETCH(int, quitMs);
    Plovane &app = AppHarness::app();
    AppHarness::mainWindow()->show();
    DelayedOp op(5000, 0);
    // Fires inside the wait, as that is the loop running then.
    QTimer::singleShot(quitMs, this, [] { QCoreApplication::exit(0); });
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(app.waitModal(&op, -1), false);
    // Far below the operation's 5000 ms, so it was the quit that ended the wait.
    QVERIFY(clock.elapsed() < 2000);
    QVERIFY(op.isAborted());
    QVERIFY(AppHarness::mainWindow()->isEnabled());

    // Clear the quit for the next row: the application loop resets it when
    // it ends.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    // Proves that the quit is cleared. A loop told to stop after 20 ms has to take about that
    // long, while one started under a pending quit returns at once with nearly 0.
    QEventLoop probe;
    QTimer::singleShot(20, &probe, &QEventLoop::quit);
    QElapsedTimer probeClock;
    probeClock.start();
    probe.exec();
    // The bound of 15 leaves 5 ms for a timer that fires a little early.
    QVERIFY(probeClock.elapsed() >= 15);
}

int main(int argc, char **argv)
{
    return AppHarness::exec<TestPagesTimed, SlotCountingApp>(argc, argv, pagesParts());
}
#include "tst_pages_timed.moc"
