// Starting the WLAN service: the operation that runs a second instance of
// the executable (this test binary plays the executable) and the
// service-start mode of that instance with its exit codes.
#include "tests/platform/PlatformTestKit.h"

#include "base/AsyncOp.h"
#include "platform/StartWlanServiceOp.h"
#include "platform/SystemImpl.h"

#include <winsvc.h>
#include <standin/wlan_world.h>

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QSemaphore>
#include <QSignalSpy>

#include <memory>
#include <thread>

namespace {

// The common starting world. Tests that need another user, Windows version or prompt answer parse
// it and replace single top-level entries, so the rest of it stays in force.
const char kStopped[] = R"({"windows": {"major": 6, "minor": 1}, "user": {"admin": true},
    "wlan": {"service": {"state": "stopped"},
             "networks": [{"ssid": "tamrix_new", "bssids": ["A0B1C2D3E4F5"], "auth": "open",
                           "gateway": "127.0.0.2", "signal": 80}]}})";

// Both roles of this binary compute the same path: main() writes the log as the started instance,
// and the tests read it as the parent.
QString childLog()
{
    return standin::tempPath() + QStringLiteral("/zavmo.log");
}

// A log that can't be opened reads as empty, so the search for the expected line fails in the
// caller.
QString readChildLog()
{
    QFile f(childLog());
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

// The state as every reader of the machine sees it now (a start-pending
// period that ran out counts as running).
QString serviceState()
{
    // There is no default branch: a pending start leaves the switch and takes the return below it.
    // The world and the clock are read anew on each call, which lets the tests poll this function.
    switch (standin::wlan::serviceState(standin::World::read(), standin::nowMs())) {
    case standin::wlan::ServiceState::Running:
        return QStringLiteral("running");
    case standin::wlan::ServiceState::Stopped:
        return QStringLiteral("stopped");
    case standin::wlan::ServiceState::StartPending:
        break;
    }
    return QStringLiteral("start_pending");
}

} // namespace

class TestServiceStart : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void childExitCodes_data();
    void childExitCodes();
    void pollInterval_data();
    void pollInterval();
    void verbAndLaunch_data();
    void verbAndLaunch();
    void declinedPromptFails();
    void openPromptHoldsTheOperation();
    void abortedOperationReportsNothing();
    void abortWhilePromptOpenLetsGoAtOnce();
    void startedServiceIsSeenByTheNextScan();
    void startIsPendingForAMomentByDefault();
};

// Qt Test runs this before each data row too, so a line left by an earlier instance can't satisfy
// the search for the expected text.
void TestServiceStart::init()
{
    QFile::remove(childLog());
}

// Codes 40, 41 and 42 stand for failures before the start is requested: the version, the service
// manager and the service itself. From the start request on the exit code is 0, whatever becomes
// of the service, which is why each row also names the state afterwards and a piece of the log.
void TestServiceStart::childExitCodes_data()
{
    QTest::addColumn<QByteArray>("world");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("elevated");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("stateAfter");
    QTest::addColumn<QString>("logged");

    const QByteArray vista = R"({"windows": {"major": 6, "minor": 1}, "wlan": {"service": {"state": "stopped"}}})";
    const QStringList mode = {QStringLiteral("-cmd=startWlanService")};
    QTest::newRow("version unreadable")
        << QByteArray(R"({"windows": {"versionError": 31}, "wlan": {"service": {"state": "stopped"}}})") << mode
        << true << 40 << "stopped"
        << "GetVersionEx failed, err=31";
    QTest::newRow("not elevated") << vista << mode << false << 41 << "stopped" << "OpenSCManager failed, err=5";
    QTest::newRow("no such service")
        << QByteArray(R"({"wlan": {"service": {"state": "stopped", "missing": true}}})") << mode << true << 42
        << "stopped"
        << "OpenService failed, err=1060";
    QTest::newRow("already running")
        << QByteArray(R"({"wlan": {"service": {"state": "running"}}})") << mode << true << 0 << "running"
        << "StartService failed, err=1056";
    // Exit code 0 with a stopped service: a refused start shows in the log and in the state, not
    // in the code.
    QTest::newRow("disabled")
        << QByteArray(R"({"wlan": {"service": {"state": "stopped", "disabled": true}}})") << mode << true << 0
        << "stopped"
        << "StartService failed, err=1058";
    QTest::newRow("started") << vista << mode << true << 0 << "running" << "WINVER 6.1 service name [wlansvc]";
    // No elevation is given here, yet the start works, unlike the "not elevated" row on Windows
    // 6.1. The service also goes by another name on XP: wzcsvc in place of wlansvc.
    QTest::newRow("XP administrator without prompt")
        << QByteArray(R"({"windows": {"major": 5, "minor": 1}, "user": {"admin": true},
                         "wlan": {"service": {"state": "stopped"}}})")
        << mode << false << 0 << "running"
        << "WINVER 5.1 service name [wzcsvc]";
    // 3 s of pending at the test's time scale, polled until it runs.
    QTest::newRow("pending for a while")
        << QByteArray(R"({"wlan": {"service": {"state": "stopped", "startPendingMs": 3000, "waitHint": 30000}}})")
        << mode << true << 0 << "running"
        << "WINVER 6.1";
    // A pending time of -1 never runs out. The instance stops polling after 60000 ms of machine
    // time, which has to pass within the 30 s that childExitCodes() waits, so this row depends on
    // the shortened time scale.
    QTest::newRow("pending for ever gives up")
        << QByteArray(R"({"wlan": {"service": {"state": "stopped", "startPendingMs": -1}}})") << mode << true << 0
        << "start_pending"
        << "Service still start pending after 60000 ms, giving up";
    // The switch is compared with its case, so the instance doesn't enter the service-start mode.
    // The second argument then makes main() return 77; without it the child would go on to run
    // this whole test again.
    QTest::newRow("switch in other letter case is no switch")
        << vista << QStringList{QStringLiteral("-CMD=startWlanService"), QStringLiteral("--child-probe")} << true
        << 77 << "stopped"
        << "arg[1] -CMD=startWlanService]";
    // Only the switch may show up in the log. childExitCodes() checks that the argument behind it
    // doesn't, so the listing of arguments has to end at the switch.
    QTest::newRow("arguments after the switch")
        << vista << QStringList{QStringLiteral("-cmd=startWlanService"), QStringLiteral("--after-the-switch")}
        << true << 0 << "running"
        << "arg[1] -cmd=startWlanService]";
}

void TestServiceStart::childExitCodes()
{
    QFETCH(QByteArray, world);
    QFETCH(QStringList, args);
    QFETCH(bool, elevated);
    QFETCH(int, exitCode);
    QFETCH(QString, stateAfter);
    QFETCH(QString, logged);
    kit::resetWorld(world);

    QProcess child;
    QProcessEnvironment env = TestMachine::environment();
    // The test's own environment might carry the variable. It is removed first, so that the rows
    // that aren't elevated really run without it.
    env.remove(QStringLiteral("ZAVMO_STANDIN_ELEVATED"));
    if (elevated)
        env.insert(QStringLiteral("ZAVMO_STANDIN_ELEVATED"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), args);
    QVERIFY(child.waitForFinished(30000));
    // Checked before the code, as QProcess gives a meaningful exit code only for a process that
    // ended normally.
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), exitCode);
    QCOMPARE(serviceState(), stateAfter);
    const QString log = readChildLog();
    QVERIFY2(log.contains(logged), qPrintable(log));
    QVERIFY(!log.contains(QStringLiteral("--after-the-switch")));
    // An instance that saw the service come up must not also report that it ran out of patience.
    if (stateAfter == QLatin1String("running") && exitCode == 0 && !log.contains(QStringLiteral("1056")))
        QVERIFY(!log.contains(QStringLiteral("giving up")));
}

// The expected values are a tenth of the hint, held between 1000 and 10000 ms. 30000 gives 3000;
// 2000 would give 200 and is raised to 1000; 200000 would give 20000 and is cut to 10000. 100000
// lands exactly on the upper limit, and a hint of 0 on the lower one.
void TestServiceStart::pollInterval_data()
{
    QTest::addColumn<uint>("waitHint");
    QTest::addColumn<int>("sleepMs");
    QTest::newRow("30 s hint") << 30000u << 3000;
    QTest::newRow("2 s hint") << 2000u << 1000;
    QTest::newRow("no hint") << 0u << 1000;
    QTest::newRow("200 s hint") << 200000u << 10000;
    QTest::newRow("100 s hint") << 100000u << 10000;
}

void TestServiceStart::pollInterval()
{
    QFETCH(uint, waitHint);
    QFETCH(int, sleepMs);
    QCOMPARE(startPendingPollMs(waitHint), sleepMs);
}

// Only an administrator on XP can start the service without elevation and gets "open". On version
// 6 even an administrator needs "runas", and with it the prompt.
void TestServiceStart::verbAndLaunch_data()
{
    QTest::addColumn<int>("major");
    QTest::addColumn<bool>("admin");
    QTest::addColumn<QString>("verb");
    QTest::newRow("Windows 7 administrator") << 6 << true << "runas";
    QTest::newRow("Windows 7 user") << 6 << false << "runas";
    QTest::newRow("XP administrator") << 5 << true << "open";
    QTest::newRow("XP user") << 5 << false << "runas";
}

void TestServiceStart::verbAndLaunch()
{
    QFETCH(int, major);
    QFETCH(bool, admin);
    QFETCH(QString, verb);
    QJsonObject world = kit::json(kStopped);
    // Replaces the whole "windows" object. Minor version 1 suits both cases: 5.1 and 6.1.
    world.insert(QStringLiteral("windows"), QJsonObject{{QStringLiteral("major"), major}, {QStringLiteral("minor"), 1}});
    world.insert(QStringLiteral("user"), QJsonObject{{QStringLiteral("admin"), admin}});
    kit::resetWorld(QJsonDocument(world).toJson());

    kit::LogCapture log;
    System system(QStringLiteral("PlovaneInstance_4673"));
    QVERIFY(system.init());
    std::unique_ptr<AsyncOp> op(system.startWlanService());
    // The spy has to be attached before the event loop runs, or the one signal of the operation
    // could pass unseen.
    QSignalSpy finished(op.get(), &AsyncOp::finished);
    QVERIFY(finished.wait(30000));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(op->status(), int(StatusOk));
    QCOMPARE(serviceState(), QStringLiteral("running"));

    const QList<QJsonObject> launches = kit::journal(QStringLiteral("process.launch"));
    // Also guards first() below, which must not be called on an empty list. The launched file is
    // this test binary, whose main() then acts as the second instance.
    QCOMPARE(launches.size(), 1);
    const QJsonObject l = launches.first();
    QCOMPARE(l.value(QStringLiteral("verb")).toString(), verb);
    QCOMPARE(l.value(QStringLiteral("file")).toString(), QCoreApplication::applicationFilePath());
    QCOMPARE(l.value(QStringLiteral("params")).toArray(), QJsonArray{QStringLiteral("-cmd=startWlanService")});
    QCOMPARE(l.value(QStringLiteral("directory")).toString(), QCoreApplication::applicationDirPath());
    QCOMPARE(l.value(QStringLiteral("show")).toInt(), 5);
    // The prompt has to appear exactly when the verb asks for elevation.
    QCOMPARE(kit::journal(QStringLiteral("elevation.prompt")).size(), verb == QLatin1String("runas") ? 1 : 0);
    // The two numbers are the result of the call and the error code; a declined prompt gives "0
    // 1223" instead.
    QVERIFY(log.countMessage(QStringLiteral("ShellExecuteEx 1 0")) == 1);
    QVERIFY(log.contains(QStringLiteral("GetExitCodeProcess 1 ")));
}

// Error 1223 is ERROR_CANCELLED. The launch fails before any process exists, so the journal has no
// launch, the service stays stopped, and the operation must still finish, with a failure.
void TestServiceStart::declinedPromptFails()
{
    QJsonObject world = kit::json(kStopped);
    world.insert(QStringLiteral("elevation"), QJsonObject{{QStringLiteral("answer"), QStringLiteral("decline")}});
    kit::resetWorld(QJsonDocument(world).toJson());
    kit::LogCapture log;
    System system(QStringLiteral("PlovaneInstance_4673"));
    QVERIFY(system.init());
    std::unique_ptr<AsyncOp> op(system.startWlanService());
    QSignalSpy finished(op.get(), &AsyncOp::finished);
    QVERIFY(finished.wait(30000));
    QCOMPARE(op->status(), int(StatusFailed));
    QCOMPARE(log.countMessage(QStringLiteral("ShellExecuteEx 0 1223")), 1);
    QVERIFY(kit::journal(QStringLiteral("process.launch")).isEmpty());
    QCOMPARE(serviceState(), QStringLiteral("stopped"));
}

void TestServiceStart::openPromptHoldsTheOperation()
{
    QJsonObject world = kit::json(kStopped);
    // With "block" the prompt stays open until the answer in the world is changed, which the test
    // does further down.
    world.insert(QStringLiteral("elevation"), QJsonObject{{QStringLiteral("answer"), QStringLiteral("block")}});
    kit::resetWorld(QJsonDocument(world).toJson());
    System system(QStringLiteral("PlovaneInstance_4673"));
    QVERIFY(system.init());
    std::unique_ptr<AsyncOp> op(system.startWlanService());
    QSignalSpy finished(op.get(), &AsyncOp::finished);
    // Waits until the prompt is really open. Otherwise the silence checked next could just mean
    // that the worker hadn't got that far.
    QVERIFY(QTest::qWaitFor([] { return !kit::journal(QStringLiteral("elevation.prompt")).isEmpty(); }, 10000));
    QVERIFY(!finished.wait(300));
    QCOMPARE(serviceState(), QStringLiteral("stopped"));
    QVERIFY(standin::World::set(QStringLiteral("elevation.answer"), QStringLiteral("accept")));
    QVERIFY(finished.wait(30000));
    QCOMPARE(op->status(), int(StatusOk));
    QCOMPARE(serviceState(), QStringLiteral("running"));
}

void TestServiceStart::abortedOperationReportsNothing()
{
    // The second instance polls a start that never completes; aborting
    // leaves it running and frees the operation at once.
    QJsonObject world = kit::json(kStopped);
    // Replaces the whole "wlan" entry, networks included. The pending time of -1 keeps the second
    // instance polling, so the operation can't finish by itself before the abort.
    world[QStringLiteral("wlan")] = kit::json(R"({"service": {"state": "stopped", "startPendingMs": -1}})");
    kit::resetWorld(QJsonDocument(world).toJson());
    System system(QStringLiteral("PlovaneInstance_4673"));
    QVERIFY(system.init());
    std::unique_ptr<AsyncOp> op(system.startWlanService());
    QSignalSpy finished(op.get(), &AsyncOp::finished);
    // The pending state proves that the second instance was launched and has requested the start,
    // so the worker is past the launch when the abort comes.
    QVERIFY(QTest::qWaitFor([] { return serviceState() == QLatin1String("start_pending"); }, 20000));
    op->abort();
    QElapsedTimer clock;
    clock.start();
    op.reset();
    QVERIFY(clock.elapsed() < 5000);
    QCOMPARE(finished.count(), 0);
    // Runs the event loop once more, so that a signal still queued when the operation was deleted
    // would be counted.
    QTest::qWait(50);
    QCOMPARE(finished.count(), 0);
}

// The counterpart of the test above, with the abort falling into the launch call. The deletion may
// not wait for the worker, which can't return before the prompt is answered.
void TestServiceStart::abortWhilePromptOpenLetsGoAtOnce()
{
    // The worker is inside the prompt, not in its abortable wait: the
    // aborted operation is freed at once, and the start goes on without it
    // once the prompt is answered.
    QJsonObject world = kit::json(kStopped);
    world.insert(QStringLiteral("elevation"), QJsonObject{{QStringLiteral("answer"), QStringLiteral("block")}});
    kit::resetWorld(QJsonDocument(world).toJson());
    System system(QStringLiteral("PlovaneInstance_4673"));
    QVERIFY(system.init());
    std::unique_ptr<AsyncOp> op(system.startWlanService());
    QSignalSpy finished(op.get(), &AsyncOp::finished);
    QVERIFY(QTest::qWaitFor([] { return !kit::journal(QStringLiteral("elevation.prompt")).isEmpty(); }, 10000));
    op->abort();
    // A deletion that waits for the worker is freed by answering late.
    QSemaphore deleted;
    // If the deletion does block, this thread answers the prompt after 10 s. The test then fails
    // on the measured time instead of hanging.
    std::thread rescue([&] {
        if (!deleted.tryAcquire(1, 10000))
            standin::World::set(QStringLiteral("elevation.answer"), QStringLiteral("decline"));
    });
    QElapsedTimer clock;
    clock.start();
    op.reset();
    // Taken before the release and the join, so that neither adds to the measured time.
    const qint64 deleteMs = clock.elapsed();
    deleted.release();
    // Must come before the next check: a failing QVERIFY returns from the function, and destroying
    // a std::thread that is still joinable terminates the program.
    rescue.join();
    QVERIFY2(deleteMs < 1000, qPrintable(QString::number(deleteMs)));
    QVERIFY(standin::World::set(QStringLiteral("elevation.answer"), QStringLiteral("accept")));
    // The service comes up although its operation no longer exists, so the worker must not depend
    // on the deleted object after the abort.
    QVERIFY(QTest::qWaitFor([] { return serviceState() == QLatin1String("running"); }, 30000));
    QCOMPARE(finished.count(), 0);
}

void TestServiceStart::startedServiceIsSeenByTheNextScan()
{
    kit::resetWorld(kStopped);
    System system(QStringLiteral("PlovaneInstance_4673"));
    QVERIFY(system.init());
    // Runs one scan to its end and returns its status. A scan that never finishes gives -12345,
    // which neither comparison below expects, so a timeout fails there.
    auto scan = [&system] {
        std::unique_ptr<AsyncOp> op(system.searchSsid(QStringLiteral("tamrix_new")));
        QSignalSpy finished(op.get(), &AsyncOp::finished);
        if (!finished.wait(30000))
            return -12345;
        return op->status();
    };
    QCOMPARE(scan(), int(StatusWlanServiceInactive));
    std::unique_ptr<AsyncOp> start(system.startWlanService());
    QSignalSpy finished(start.get(), &AsyncOp::finished);
    QVERIFY(finished.wait(30000));
    QCOMPARE(start->status(), int(StatusOk));
    // The same System object has to see the change: the first answer, an inactive service, may not
    // be kept. The status is OK because kStopped has a network with the SSID that is searched for.
    QCOMPARE(scan(), int(StatusOk));
}

void TestServiceStart::startIsPendingForAMomentByDefault()
{
    // Windows XP and an administrator: this process may start it itself.
    kit::resetWorld(R"({"windows": {"major": 5, "minor": 1}, "user": {"admin": true},
                        "wlan": {"service": {"state": "stopped"}}})");
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    QVERIFY(manager);
    SC_HANDLE service = OpenServiceW(manager, u"wzcsvc", SERVICE_ALL_ACCESS);
    QVERIFY(service);
    // Read before the start, so that the pending period can't have begun earlier and the lower
    // bound below holds.
    const qint64 before = standin::nowMs();
    QVERIFY(StartServiceW(service, 0, nullptr));
    SERVICE_STATUS_PROCESS status = {};
    DWORD needed = 0;
    QVERIFY(QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&status), sizeof(status),
                                 &needed));
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    // A second of machine time, however fast that runs here.
    const qint64 until = qint64(standin::World::get(QStringLiteral("wlan.service.pendingUntil")).toDouble());
    QVERIFY2(until >= before + standin::scaledMs(1000), qPrintable(QString::number(until - before)));
    // The pending period may have run out already on a slow machine. If it is still running now,
    // it was also running when the status was queried above, so the status must say pending.
    if (standin::nowMs() < until)
        QCOMPARE(status.dwCurrentState, DWORD(SERVICE_START_PENDING));
    QVERIFY(QTest::qWaitFor([] { return serviceState() == QLatin1String("running"); }, 5000));
}

int main(int argc, char **argv)
{
    // Has to exist first: the code below reads the arguments through it, and the tests use it for
    // the path of the executable and for the event loop.
    QCoreApplication app(argc, argv);
    // This binary is also the executable that the operation starts again.
    {
        Logger logger;
        logger.open(childLog());
        int exitCode = 0;
        // Comes before the probe argument and before the tests. With the switch present the
        // process does its work and leaves with the code set here, so a launched instance never
        // reaches qExec().
        if (SystemImpl::handleCommandLine(&exitCode))
            return exitCode;
        if (app.arguments().contains(QStringLiteral("--child-probe")))
            return 77;
    }
    TestServiceStart test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_service_start.moc"
