// Router presence supervision: the check, sleep and resume against every
// start state, the ping's limits, and the link time across begin, sleep,
// resume, loss and regain. Runs on the time seam (see the sidecar).
#include "tests/app/CoreFixture.h"

#include "base/TimeScale.h"

#include <standin/hosts.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>

namespace {

const QString kRouter = QStringLiteral("127.0.0.2");
// What routerMac() holds when a router is configured. An empty string there makes the slots log
// that m_routerMac is empty and stop, whether or not the host answers.
const QString kMac = QStringLiteral("A0B1C2D3E4F5");
// Class names as popupClass() reports them. navigateTo() takes the same names without the leading
// UI.
const QString kPrompt = QStringLiteral("UIDisconnectPrompt");
const QString kOther = QStringLiteral("UITPopup");

// These values go through int columns in the data table, so each row casts them and presence()
// compares them as plain ints.
enum Grace { NoGrace, GraceYoung, GraceOld };
enum Popup { NoPopup, PromptUp, OtherUp };
enum Event { Check, Sleep, Resume };

// Counts from the last clearJournal(), so results add up over several calls within one case unless
// the caller clears the journal in between.
int pingCount()
{
    return standin::readJournal(QStringLiteral("ping")).size();
}

// The age of a clock in the system's milliseconds, whatever the scale.
qint64 ageOf(const QElapsedTimer &clock)
{
    // Thresholds such as 30000 are in system milliseconds, while qWaitFor() limits are real ones.
    // Waiting for 30000 within a limit of 10000 therefore needs a scale of at least three.
    return TimeScale::toSystemMs(clock.elapsed());
}

} // namespace

// Every case drives the same Plovane instance, so flags, clocks and popups would carry over from
// one to the next. Anything a new case changes on it must also be put back in resetState().
class TestSupervision : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void presence_data();
    void presence();
    void graceBoundary();
    void pingThatCannotRun_data();
    void pingThatCannotRun();
    void linkTime();
    void sleepBeforeUserModeAddsNothing();
    void routerUptime_data();
    void routerUptime();

private:
    void resetState();
    Plovane &app() { return *Plovane::instance(); }
    AppLogCapture m_log;
};

// Runs once, ahead of the first case. resetState() leaves the host alone, so it holds for the
// whole run.
void TestSupervision::initTestCase()
{
    AppHarness::bean()->soapCore()->setHost(kRouter);
}

// Qt Test calls this before each test function and again before each data row, so rows do not
// depend on their order.
void TestSupervision::init()
{
    resetState();
}

// The order matters: the popup goes first, because closing the prompt can queue a check that logs,
// pings and changes flags. Then the state is set, and the journal and log are emptied last so that
// nothing from the cleanup counts.
void TestSupervision::resetState()
{
    Plovane &a = app();
    a.closePopup();
    settle();
    settle();
    AppHarness::promptShown() = false;
    AppHarness::checksEnabled() = true;
    AppHarness::wakeGrace() = false;
    AppHarness::bypassNetworkChange() = false;
    AppHarness::routerMac() = kMac;
    // linkTime() starts this timer and stops it at its end, but a failed QVERIFY returns early.
    // Stopping it here too keeps stray ticks from changing the minutes in a later case.
    AppHarness::uptimeTimer().stop();
    AppHarness::uptimeBase() = 0;
    AppHarness::uptimeMinutes() = 0;
    // An invalid clock means that no link time is being counted, the start state
    // sleepBeforeUserModeAddsNothing() relies on.
    AppHarness::linkClock().invalidate();
    AppHarness::wakeClock().invalidate();
    AppHarness::settings()->remove(QStringLiteral("Config/WlanProfileName"));
    standin::clearJournal();
    m_log.clear();
}

// The first seven columns give the start state, the event and whether the host answers; the last
// seven give what must hold afterwards. Values are streamed in the order of the addColumn() calls,
// so a new column has to be added at the same place in every row.
void TestSupervision::presence_data()
{
    QTest::addColumn<bool>("bypass");
    QTest::addColumn<bool>("checksEnabled");
    QTest::addColumn<int>("grace");
    QTest::addColumn<bool>("routerConfigured");
    QTest::addColumn<int>("popup");
    QTest::addColumn<int>("event");
    QTest::addColumn<bool>("routerUp");
    // Expected:
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("popupAfter");
    QTest::addColumn<bool>("promptShown");
    QTest::addColumn<bool>("checksAfter");
    QTest::addColumn<bool>("graceAfter");
    QTest::addColumn<bool>("settingsWritten");
    QTest::addColumn<int>("pings");

    // Stands for no popup: QCOMPARE treats a null QString and an empty one as equal.
    const QString none;
    const QStringList nothing;
    // clang-format off
    QTest::newRow("check: bypass wins over disabled checks")
        << true << false << int(NoGrace) << true << int(NoPopup) << int(Check) << false
        << QStringList{"onNetworkConnectionChanged bypassed"} << none << false << false << false << false << 0;
    // The host is down and the prompt is open, yet there is no log line and no ping: suspended
    // checks stop the slot before it looks at either.
    QTest::newRow("check: checks suspended")
        << false << false << int(NoGrace) << true << int(PromptUp) << int(Check) << false
        << nothing << kPrompt << true << false << false << false << 0;
    QTest::newRow("check: inside the grace")
        << false << true << int(GraceYoung) << true << int(NoPopup) << int(Check) << false
        << nothing << none << false << true << true << false << 0;
    // The grace flag ends up false although no router is configured, so an expired grace must be
    // cleared before the slot gives up on the empty MAC.
    QTest::newRow("check: grace over, no router")
        << false << true << int(GraceOld) << false << int(NoPopup) << int(Check) << false
        << QStringList{"onNetworkConnectionChanged but m_routerMac.isEmpty()"} << none << false << true << false << false << 0;
    // The host would answer here, but without a configured MAC the check must not ping at all.
    QTest::newRow("check: no router")
        << false << true << int(NoGrace) << false << int(NoPopup) << int(Check) << true
        << QStringList{"onNetworkConnectionChanged but m_routerMac.isEmpty()"} << none << false << true << false << false << 0;
    // The one row that expects the settings to be written. The foreign popup also keeps the check
    // from pinging, so the lost router goes unnoticed and the popup stays.
    QTest::newRow("check: another popup open")
        << false << true << int(NoGrace) << true << int(OtherUp) << int(Check) << false
        << QStringList{"onNetworkConnectionChanged blocked or already shown"} << kOther << false << true << false << true << 0;
    QTest::newRow("check: router answers")
        << false << true << int(NoGrace) << true << int(NoPopup) << int(Check) << true
        << QStringList{"checkResult true"} << none << false << true << false << false << 1;
    QTest::newRow("check: router lost")
        << false << true << int(NoGrace) << true << int(NoPopup) << int(Check) << false
        << QStringList{"onNetworkConnectionChanged popup prompt page"} << kPrompt << true << true << false << false << 1;
    // The prompt is not opened a second time, which is why the log has the plain result instead of
    // the popup line.
    QTest::newRow("check: still lost")
        << false << true << int(NoGrace) << true << int(PromptUp) << int(Check) << false
        << QStringList{"checkResult false"} << kPrompt << true << true << false << false << 1;
    // Closing the prompt queues a new check, which pings again.
    QTest::newRow("check: router back")
        << false << true << int(NoGrace) << true << int(PromptUp) << int(Check) << true
        << QStringList{"onNetworkConnectionChanged close prompt page", "checkResult true"}
        << none << false << true << false << false << 2;
    QTest::newRow("sleep: no router")
        << false << true << int(NoGrace) << false << int(NoPopup) << int(Sleep) << true
        << QStringList{"onSleepNetworkConnectionChanged but m_routerMac.isEmpty()"} << none << false << true << false << false << 0;
    QTest::newRow("sleep: prompt already shown")
        << false << true << int(NoGrace) << true << int(PromptUp) << int(Sleep) << true
        << nothing << kPrompt << true << true << false << false << 0;
    QTest::newRow("sleep: another popup open")
        << false << true << int(NoGrace) << true << int(OtherUp) << int(Sleep) << true
        << QStringList{"onSleepNetworkConnectionChanged blocked or already shown"} << kOther << false << true << false << false << 0;
    // The host is up and no ping is made: sleep shows the prompt without asking the router. It
    // also switches the checks off, unlike a loss found by a check, which leaves them on.
    QTest::newRow("sleep: main frame alone")
        << false << true << int(NoGrace) << true << int(NoPopup) << int(Sleep) << true
        << QStringList{"onSleepNetworkConnectionChanged popup prompt page"} << kPrompt << true << false << false << false << 0;
    // The same bypass flag that stops a check in the first row has no effect on sleep.
    QTest::newRow("sleep: bypass does not stop it")
        << true << true << int(NoGrace) << true << int(NoPopup) << int(Sleep) << true
        << QStringList{"onSleepNetworkConnectionChanged popup prompt page"} << kPrompt << true << false << false << false << 0;
    // Starts with checks off and no grace and ends with both on, so resume has to do that even
    // when it then finds no router.
    QTest::newRow("resume: no router")
        << false << false << int(NoGrace) << false << int(NoPopup) << int(Resume) << true
        << QStringList{"onWakeUpNetworkConnectionChanged but m_routerMac.isEmpty()"} << none << false << true << true << false << 0;
    // The check that closing queues falls into the new grace: no ping.
    QTest::newRow("resume: asleep with the prompt")
        << false << false << int(NoGrace) << true << int(PromptUp) << int(Resume) << false
        << QStringList{"onWakeUpNetworkConnectionChanged close prompt page"} << none << false << true << true << false << 0;
    QTest::newRow("resume: another popup open")
        << false << true << int(NoGrace) << true << int(OtherUp) << int(Resume) << true
        << QStringList{"onWakeUpNetworkConnectionChanged blocked or already shown"} << kOther << false << true << true << false << 0;
    // With no popup to close, resume switches on the grace without logging anything.
    QTest::newRow("resume: main frame alone")
        << false << true << int(NoGrace) << true << int(NoPopup) << int(Resume) << true
        << nothing << none << false << true << true << false << 0;
    // clang-format on
}

// Builds the start state of one row, clears the records, calls the slot under test directly and
// compares log, popup, flags, settings and pings once the queued work has run.
void TestSupervision::presence()
{
    QFETCH(bool, bypass);
    QFETCH(bool, checksEnabled);
    QFETCH(int, grace);
    QFETCH(bool, routerConfigured);
    QFETCH(int, popup);
    QFETCH(int, event);
    QFETCH(bool, routerUp);
    QFETCH(QStringList, lines);
    QFETCH(QString, popupAfter);
    QFETCH(bool, promptShown);
    QFETCH(bool, checksAfter);
    QFETCH(bool, graceAfter);
    QFETCH(bool, settingsWritten);
    QFETCH(int, pings);

    Plovane &a = app();
    // The page is opened directly instead of through a check or sleep, so the flag that goes with
    // it has to be set by hand.
    if (popup == PromptUp) {
        a.navigateTo(QStringLiteral("DisconnectPrompt"), QVariantMap());
        AppHarness::promptShown() = true;
    } else if (popup == OtherUp) {
        a.navigateTo(QStringLiteral("TPopup"), QVariantMap());
    }
    // Guards the start state: if the popup had failed to open, rows that expect no popup could
    // pass for the wrong reason.
    QCOMPARE(AppHarness::popupClass(), popup == PromptUp ? kPrompt : popup == OtherUp ? kOther : QString());
    AppHarness::bypassNetworkChange() = bypass;
    AppHarness::checksEnabled() = checksEnabled;
    AppHarness::routerMac() = routerConfigured ? kMac : QString();
    QVERIFY(standin::setHost(kRouter, routerUp));
    // GraceYoung only starts the clock, so the event falls inside the 30 s. GraceOld waits until
    // they have passed but leaves the flag on, because ending the grace is the slot's job.
    if (grace != NoGrace) {
        AppHarness::wakeGrace() = true;
        AppHarness::wakeClock().start();
        if (grace == GraceOld)
            QVERIFY(QTest::qWaitFor([&] { return ageOf(AppHarness::wakeClock()) >= 30000; }, 10000));
    }
    // Unique to the row and set in memory only. If it turns up later under Config/WlanProfileName,
    // the slot must have written the settings.
    const QString marker = QStringLiteral("profile-%1").arg(QTest::currentDataTag());
    AppHarness::wlanProfileName() = marker;
    // Cleared only now, because opening the popup and waiting out the grace may already have left
    // entries.
    standin::clearJournal();
    m_log.clear();

    switch (event) {
    case Check:
        a.onNetworkConnectionChanged();
        break;
    case Sleep:
        a.onSleepNetworkConnectionChanged();
        break;
    case Resume:
        a.onWakeUpNetworkConnectionChanged();
        break;
    }
    // Queued follow-ups: the re-check after a close, deferred deletions.
    settle();
    settle();

    // The address line and the exit status come from the ping itself. Without them the list holds
    // just the presence decisions, and QCOMPARE checks their order as well as their text.
    QStringList seen = m_log.lines();
    seen.removeAll(kRouter);
    seen.erase(std::remove_if(seen.begin(), seen.end(),
                              [](const QString &l) { return l.startsWith(QLatin1String("ExitStatus = ")); }),
               seen.end());
    QCOMPARE(seen, lines);
    QCOMPARE(AppHarness::popupClass(), popupAfter);
    QCOMPARE(AppHarness::promptShown(), promptShown);
    QCOMPARE(AppHarness::checksEnabled(), checksAfter);
    QCOMPARE(AppHarness::wakeGrace(), graceAfter);
    // Both sides are bools. resetState() removed the key, so an unwritten setting reads as an
    // empty string, which differs from the marker.
    QCOMPARE(AppHarness::settings()->value(QStringLiteral("Config/WlanProfileName")).toString() == marker, settingsWritten);
    QCOMPARE(pingCount(), pings);
}

// Walks one grace from its start over 20 s to 30 s. The journal is not cleared on the way, so the
// ping counts are running totals.
void TestSupervision::graceBoundary()
{
    Plovane &a = app();
    QVERIFY(standin::setHost(kRouter, true));
    a.onWakeUpNetworkConnectionChanged();
    settle();
    // Any number of changes inside the grace: nothing.
    for (int i = 0; i < 5; ++i)
        a.onNetworkConnectionChanged();
    QVERIFY(QTest::qWaitFor([&] { return ageOf(AppHarness::wakeClock()) >= 20000; }, 10000));
    a.onNetworkConnectionChanged();
    // Covers six checks: the five in the loop and the one at 20 s.
    QCOMPARE(pingCount(), 0);
    QVERIFY(AppHarness::wakeGrace());
    // The first change at 30 s pings, and ends the grace.
    QVERIFY(QTest::qWaitFor([&] { return ageOf(AppHarness::wakeClock()) >= 30000; }, 10000));
    a.onNetworkConnectionChanged();
    QCOMPARE(pingCount(), 1);
    QVERIFY(!AppHarness::wakeGrace());
    QVERIFY(m_log.has(QStringLiteral("checkResult true")));
    // With the grace ended, the next change pings at once and brings the total to 2.
    a.onNetworkConnectionChanged();
    QCOMPARE(pingCount(), 2);
}

void TestSupervision::pingThatCannotRun_data()
{
    QTest::addColumn<QString>("script"); // empty: no ping program at all
    QTest::newRow("cannot start") << QString();
    // The shell writes its pid beside the script, and exec then keeps that pid for sleep, so the
    // recorded pid is that of the process to be killed. The path of sleep is absolute because PATH
    // will hold just the temporary folder.
    QTest::newRow("runs past its limit") << QStringLiteral("#!/bin/sh\necho $$ > \"$0.pid\"\nexec /bin/sleep 600\n");
}

void TestSupervision::pingThatCannotRun()
{
    QFETCH(QString, script);
    Plovane &a = app();
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString ping = dir.filePath(QStringLiteral("ping"));
    if (!script.isEmpty()) {
        QFile f(ping);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(script.toUtf8());
        // Closing flushes the script to disk; Linux also refuses to execute a file that is still
        // open for writing.
        f.close();
        QVERIFY(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    }
    // The router would answer: only the ping's failure can make it lost.
    QVERIFY(standin::setHost(kRouter, true));
    const QByteArray path = qgetenv("PATH");
    // PATH is now this folder alone. In the row without a script it is empty, so no ping program
    // can be found.
    qputenv("PATH", dir.path().toLocal8Bit());
    QElapsedTimer clock;
    clock.start();
    const bool reachable = a.pingRouter();
    const qint64 took = TimeScale::toSystemMs(clock.elapsed());
    // Restored before the first QVERIFY, because a failing one returns at once and would leave the
    // later cases without their programs.
    qputenv("PATH", path);

    QVERIFY(!reachable);
    QVERIFY(!m_log.starting(QStringLiteral("ping did not finish")).isEmpty());
    QVERIFY(m_log.starting(QStringLiteral("ExitStatus = ")).isEmpty());
    if (!script.isEmpty()) {
        QVERIFY2(took >= 30000, qPrintable(QString::number(took)));
        QFile pidFile(ping + QStringLiteral(".pid"));
        // The pid file also proves that the script really ran, so the row did not pass through a
        // failed start.
        QVERIFY(pidFile.open(QIODevice::ReadOnly));
        const pid_t pid = pid_t(pidFile.readAll().trimmed().toInt());
        // toInt() gives 0 for unreadable text, and kill() with pid 0 addresses the caller's own
        // process group and would succeed.
        QVERIFY(pid > 0);
        // Killed and reaped: no such process any more.
        QCOMPARE(::kill(pid, 0), -1);
    }

    // In the check itself it counts as lost.
    qputenv("PATH", dir.path().toLocal8Bit());
    a.onNetworkConnectionChanged();
    qputenv("PATH", path);
    QCOMPARE(AppHarness::popupClass(), kPrompt);
    QVERIFY(AppHarness::promptShown());
}

// The minutes are the base plus the whole minutes on the link clock. Sleep moves the clock's
// minutes into the base, resume and regain restart the clock, and loss sets the base to 0. Each
// step starts from the state the one before it left, so they cannot be reordered.
void TestSupervision::linkTime()
{
    Plovane &a = app();
    QSignalSpy changes(&a, &Plovane::uptimeMinutesChanged);
    QVERIFY(standin::setHost(kRouter, true));
    const int bound = 20000;

    // Started before beginUserMode(), so it has run at least as long as the link clock and the
    // 60000 check below cannot fail by a few milliseconds.
    QElapsedTimer since;
    since.start();
    a.beginUserMode();
    QVERIFY(AppHarness::uptimeTimer().isActive());
    QVERIFY(QTest::qWaitFor([&] { return a.uptimeMinutes() == 1; }, bound));
    QVERIFY(TimeScale::toSystemMs(since.elapsed()) >= 60000);
    QCOMPARE(changes.size(), 1);

    // Sleep: the minute so far goes into the base; resume: on from there.
    a.onSleepNetworkConnectionChanged();
    // The base was 0 and one whole minute had passed: 0 + 1.
    QCOMPARE(AppHarness::uptimeBase(), 1);
    QCOMPARE(AppHarness::popupClass(), kPrompt);
    a.onWakeUpNetworkConnectionChanged();
    settle();
    QCOMPARE(a.uptimeMinutes(), 1);
    QCOMPARE(AppHarness::popupClass(), QString());
    QVERIFY(QTest::qWaitFor([&] { return a.uptimeMinutes() == 2; }, bound));
    QCOMPARE(changes.size(), 2);

    // Loss: the base goes to 0 while the clock runs on (1 minute since the
    // resume restarted it).
    AppHarness::wakeGrace() = false;
    QVERIFY(standin::setHost(kRouter, false));
    // Reaches the ping only because the grace that resume began was switched off by hand; inside
    // it the slot would return without noticing the loss.
    a.onNetworkConnectionChanged();
    QCOMPARE(AppHarness::uptimeBase(), 0);
    QCOMPARE(AppHarness::popupClass(), kPrompt);
    QVERIFY(QTest::qWaitFor([&] { return a.uptimeMinutes() == 1; }, bound));

    // Regain: the clock starts again from the base, 0.
    QVERIFY(standin::setHost(kRouter, true));
    since.restart();
    a.onNetworkConnectionChanged();
    // Read before settle(), so the drop to 0 has to come from the slot itself and not from a later
    // timer tick.
    QCOMPARE(a.uptimeMinutes(), 0);
    settle();
    QCOMPARE(AppHarness::popupClass(), QString());
    QVERIFY(QTest::qWaitFor([&] { return a.uptimeMinutes() == 1; }, bound));
    QVERIFY(TimeScale::toSystemMs(since.elapsed()) >= 60000);

    // One signal per change of the minutes, none per tick: 1, 2, 1, 0, 1.
    QCOMPARE(changes.size(), 5);
    AppHarness::uptimeTimer().stop();
}

// Sleep may come before beginUserMode() has started the link clock. The base of 3 must then stay
// as it is, and the minutes come out as 3 + 0.
void TestSupervision::sleepBeforeUserModeAddsNothing()
{
    Plovane &a = app();
    AppHarness::uptimeBase() = 3;
    QVERIFY(!AppHarness::linkClock().isValid());
    a.onSleepNetworkConnectionChanged();
    QCOMPARE(AppHarness::uptimeBase(), 3);
    a.changeUptimeTimer();
    QCOMPARE(a.uptimeMinutes(), 3);
}

void TestSupervision::routerUptime_data()
{
    QTest::addColumn<QString>("sysUpTime");
    QTest::addColumn<int>("minutes"); // -1: nothing changes
    // 4 * 60 + 5 = 245; the 59 seconds are dropped, not rounded up.
    QTest::newRow("hours only") << QStringLiteral("04:05:59") << 245;
    // Three days are 4320 minutes and 01:02:03 adds 62, giving 4382. The blanks at both ends must
    // not matter.
    QTest::newRow("days") << QStringLiteral(" 3 days 01:02:03 ") << 3 * 1440 + 62;
    // 1440 + 10 = 1450, with the singular word and no blank after the number.
    QTest::newRow("one day") << QStringLiteral("1day 00:10:00") << 1450;
    QTest::newRow("too short") << QStringLiteral("1:02:03") << -1;
    // Eight characters, as many as a valid time, but one colon gives two parts, so a check of the
    // length alone would let it through.
    QTest::newRow("not three numbers") << QStringLiteral("12:34567") << -1;
    QTest::newRow("not numbers") << QStringLiteral("aa:bb:cc") << -1;
    // The day count does not fit into a 32-bit int; the answer must be dropped instead of giving a
    // wrapped number.
    QTest::newRow("days beyond the count") << QStringLiteral("99999999999 days 00:00:00") << -1;
}

// The uptime query against the router simulator would need a router; the
// slot's reading of an answer is what matters here.
void TestSupervision::routerUptime()
{
    QFETCH(QString, sysUpTime);
    QFETCH(int, minutes);
    Plovane &a = app();
    // No row yields 7, so finding it afterwards shows that the slot left the count alone.
    AppHarness::uptimeMinutes() = 7;
    auto *op = new AsyncOp;
    op->setValue("responseCode", QStringLiteral("0"));
    op->setValue("response", QVariantMap{{QStringLiteral("SysUpTime"), sysUpTime}});
    // The slot picks the operation up from here and must clear the pointer in every row, also when
    // the answer cannot be read.
    AppHarness::uptimeOp() = op;
    a.onUpdateUptimeFinished();
    QVERIFY(!AppHarness::uptimeOp());
    QCOMPARE(a.uptimeMinutes(), minutes < 0 ? 7 : minutes);
    settle();
}

int main(int argc, char **argv)
{
    return AppHarness::exec<TestSupervision>(argc, argv, coreParts());
}

#include "tst_supervision.moc"
