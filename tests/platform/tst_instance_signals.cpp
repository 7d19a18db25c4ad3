// The platform's own signals: power broadcasts through the native message
// hook, the quit watchdog with the global quit event, and address changes.
#include "tests/platform/PlatformTestKit.h"

#include "platform/QuitDog.h"
#include "platform/SystemImpl.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>

#include <standin/iphlpapi.h>
#include <standin/synch.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

const QString kKey = QStringLiteral("PlovaneInstance_4673");
// The key with "Global\" before it, written out in full: a change of kKey has to be made here too.
const std::u16string kQuitEvent = u"Global\\PlovaneInstance_4673";

MSG message(UINT id, WPARAM wParam)
{
    MSG m = {};
    m.message = id;
    m.wParam = wParam;
    return m;
}

// A WLAN network the PC can be connected to, and a wired adapter.
const char kNetworkWorld[] = R"({
    "wlan": {"service": {"state": "running"},
             "interfaces": [{"guid": "{6B29FC40-CA47-1067-B31D-00DD010662DA}", "description": "Wireless"}],
             "networks": [{"ssid": "tamrix_new", "bssids": ["A0B1C2D3E4F5"], "auth": "open",
                           "gateway": "127.0.0.2", "signal": 80}]},
    "adapters": {"wlan": {"dhcpDelayMs": 300},
                 "wired": [{"description": "Cable", "plugged": false, "address": "127.0.0.150",
                            "gateway": "127.0.0.3"}]}})";

// Writes the connection into the world as an accomplished fact, with the ssid and bssid of the
// network above. "since" is the present moment, so the 300 ms DHCP delay starts with this call and
// the address comes only after it.
void connectWlan()
{
    standin::World::set(QStringLiteral("wlan.connection"),
                        QJsonObject{{QStringLiteral("interface"), QStringLiteral("{6B29FC40-CA47-1067-B31D-00DD010662DA}")},
                                    {QStringLiteral("ssid"), QStringLiteral("tamrix_new")},
                                    {QStringLiteral("bssid"), QStringLiteral("A0B1C2D3E4F5")},
                                    {QStringLiteral("secured"), false},
                                    {QStringLiteral("since"), double(standin::nowMs())}});
}

// Holds the address watcher's next look once it has worked out what the
// adapters show, until the test lets it go on.
class LookGate
{
public:
    // The hook keeps its own share of the gate, so the gate stays alive while a look is inside
    // pass(), even if the test has dropped its pointer. The hook stays installed until the caller
    // replaces it.
    static std::shared_ptr<LookGate> install()
    {
        auto gate = std::make_shared<LookGate>();
        standin::setAddressLookHook([gate] { gate->pass(); });
        return gate;
    }
    // m_held is never set back, so this also passes when the look arrived before the call. It
    // gives up with false after five seconds.
    bool waitHeld()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cond.wait_for(lock, std::chrono::seconds(5), [this] { return m_held; });
    }
    // m_open stays true: later looks go straight through, and a second call changes nothing. The
    // cleanup in changesDuringALook() relies on that.
    void release()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_cond.notify_all();
    }

private:
    // Runs on the looking thread. It reports itself held first, then waits, which gives up the
    // mutex so that release() can take it. The wait has no limit, so whoever installs the gate
    // must release it.
    void pass()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_held = true;
        m_cond.notify_all();
        m_cond.wait(lock, [this] { return m_open; });
    }
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_held = false;
    bool m_open = false;
};

// One overlapped address-change request.
struct AddrRequest
{
    // Manual reset and unset at first, so fired() can be asked again without using up the answer.
    AddrRequest() { overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr); }
    ~AddrRequest()
    {
        // Cancelled before the event is closed, because a pending request still refers to the
        // OVERLAPPED and its event.
        CancelIPChangeNotify(&overlapped);
        CloseHandle(overlapped.hEvent);
    }
    // ERROR_IO_PENDING is the success answer of the overlapped form. The outcome comes through
    // hEvent, so the returned handle is not used.
    bool arm()
    {
        HANDLE handle = nullptr;
        return NotifyAddrChange(&handle, &overlapped) == ERROR_IO_PENDING;
    }
    bool fired(DWORD withinMs) { return WaitForSingleObject(overlapped.hEvent, withinMs) == WAIT_OBJECT_0; }
    // A pending request points at this member, so the object must stay where it is until the
    // request is cancelled or done.
    OVERLAPPED overlapped = {};
};

} // namespace

class TestInstanceSignals : public QObject
{
    Q_OBJECT
private slots:
    void init() { kit::resetWorld("{}"); }
    void winEventTable_data();
    void winEventTable();
    void powerBroadcastReachesTheWindow_data();
    void powerBroadcastReachesTheWindow();
    void oneWatchdogStopsAtOnce();
    void quitEventFromAnotherProcess();
    void quitEventLifetimeAndRights();
    void addressChanges_data();
    void addressChanges();
    void changesDuringALook_data();
    void changesDuringALook();
};

// Only the activation message is claimed as handled. Power broadcasts are logged with their wParam
// and passed on, and just two of them, 4 and 18, also raise a signal.
void TestInstanceSignals::winEventTable_data()
{
    QTest::addColumn<uint>("id");
    QTest::addColumn<quint64>("wParam");
    QTest::addColumn<bool>("handled");
    QTest::addColumn<int>("sleeps");
    QTest::addColumn<int>("resumes");
    QTest::addColumn<QStringList>("logged");
    QTest::newRow("activation") << 0x590u << quint64(0) << true << 0 << 0 << QStringList{"WM_USER success"};
    QTest::newRow("suspend") << uint(WM_POWERBROADCAST) << quint64(4) << false << 1 << 0
                             << QStringList{"WM_POWERBROADCAST 4", "system Sleep or Hibernate"};
    QTest::newRow("automatic resume") << uint(WM_POWERBROADCAST) << quint64(18) << false << 0 << 1
                                      << QStringList{"WM_POWERBROADCAST 18", "also notify resume"};
    // Windows sends this one after the automatic resume when a user is present, so a signal here
    // as well would report one wake twice.
    QTest::newRow("resume from suspend") << uint(WM_POWERBROADCAST) << quint64(7) << false << 0 << 0
                                         << QStringList{"WM_POWERBROADCAST 7"};
    QTest::newRow("power status") << uint(WM_POWERBROADCAST) << quint64(10) << false << 0 << 0
                                  << QStringList{"WM_POWERBROADCAST 10"};
    // WM_USER itself is 0x400, not the activation message 0x590, although the log text of the
    // activation names it.
    QTest::newRow("other message") << uint(WM_USER) << quint64(0) << false << 0 << 0 << QStringList();
}

void TestInstanceSignals::winEventTable()
{
    QFETCH(uint, id);
    QFETCH(quint64, wParam);
    QFETCH(bool, handled);
    QFETCH(int, sleeps);
    QFETCH(int, resumes);
    QFETCH(QStringList, logged);
    kit::LogCapture log;
    System system(kKey);
    QSignalSpy sleep(&system, &System::systemSleep);
    QSignalSpy resume(&system, &System::systemResumed);
    MSG m = message(id, WPARAM(wParam));
    // A value that neither outcome produces: 0 afterwards shows that winEvent() wrote the result,
    // -7 that it left it alone.
    long result = -7;
    QCOMPARE(system.winEvent(&m, &result), handled);
    QCOMPARE(result, handled ? 0L : -7L);
    // Both signals are queued: nothing before the event loop runs.
    QCOMPARE(sleep.count() + resume.count(), 0);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QCOMPARE(sleep.count(), sleeps);
    QCOMPARE(resume.count(), resumes);
    // The size check rules out lines beyond the expected ones, and the loop then finds each
    // expected line exactly once.
    QCOMPARE(log.lines().size(), logged.size());
    for (const QString &line : logged)
        QCOMPARE(log.countMessage(line), 1);
}

void TestInstanceSignals::powerBroadcastReachesTheWindow_data()
{
    QTest::addColumn<QString>("event");
    QTest::addColumn<int>("sleeps");
    QTest::addColumn<int>("resumes");
    QTest::newRow("suspend") << "suspend" << 1 << 0;
    QTest::newRow("resume") << "resume" << 0 << 1;
    QTest::newRow("resume from suspend") << "resume-suspend" << 0 << 0;
}

// Sends the power messages of the table from another process, so they have to pass through the
// real window and its native hook to reach System.
void TestInstanceSignals::powerBroadcastReachesTheWindow()
{
    QFETCH(QString, event);
    QFETCH(int, sleeps);
    QFETCH(int, resumes);
    System system(kKey);
    kit::HookWindow window(&system);
    // The broadcast needs a native window to arrive at; a hidden one is enough.
    window.winId();
    QSignalSpy sleep(&system, &System::systemSleep);
    QSignalSpy resume(&system, &System::systemResumed);
    QCOMPARE(kit::runTool(QStringLiteral("standin-ctl"), {QStringLiteral("power"), event}), 0);
    QVERIFY(QTest::qWaitFor([&] { return !window.seen.isEmpty(); }, 10000));
    // Leaves time for the queued signals, and for a surplus message to turn up before the exact
    // counts are checked.
    QTest::qWait(100);
    QCOMPARE(window.seen.size(), 1);
    QCOMPARE(window.seen.first().message, UINT(WM_POWERBROADCAST));
    QCOMPARE(window.seen.first().hwnd, reinterpret_cast<HWND>(window.winId()));
    QCOMPARE(window.handled, 0);
    QCOMPARE(sleep.count(), sleeps);
    QCOMPARE(resume.count(), resumes);
}

void TestInstanceSignals::oneWatchdogStopsAtOnce()
{
    auto system = std::make_unique<System>(kKey);
    system->startQuitDog();
    // Taken from the implementation so that the pointers can be compared: a second start must keep
    // the running watchdog and not replace it or add another.
    QuitDog *dog = system->impl()->m_quitDog;
    QVERIFY(dog);
    system->startQuitDog();
    QCOMPARE(system->impl()->m_quitDog, dog);
    // The second start opened no further handle to the event either.
    QCOMPARE(standin::namedEventHolders(QString::fromStdU16String(kQuitEvent)), 1);
    QElapsedTimer clock;
    clock.start();
    system->stopQuitDog();
    // The limit catches a stop that sits out a long wait instead of waking the watchdog.
    QVERIFY(clock.elapsed() < 1000);
    QVERIFY(!system->impl()->m_quitDog);
    // Gone with the last handle.
    QCOMPARE(standin::namedEventHolders(QString::fromStdU16String(kQuitEvent)), 0);
}

void TestInstanceSignals::quitEventFromAnotherProcess()
{
    auto system = std::make_unique<System>(kKey);
    QSignalSpy quit(system.get(), &System::quitNow);
    system->startQuitDog();
    // The tool ends with 0 when it found the event to set, and with 1 when there was none, as at
    // the end of this test.
    QCOMPARE(kit::runTool(QStringLiteral("standin-ctl"), {QStringLiteral("quit")}), 0);
    QVERIFY(quit.wait(5000));
    // A second broadcast (also this instance's own) changes nothing: the
    // watchdog has ended after the first.
    system->broadcastQuitEvent();
    QTest::qWait(200);
    QCOMPARE(quit.count(), 1);
    // Destroying the System has to end its hold on the event as well; stopQuitDog() is not called
    // here.
    system.reset();
    // Nobody holds the event now: a broadcast reaches no one.
    QCOMPARE(kit::runTool(QStringLiteral("standin-ctl"), {QStringLiteral("quit")}), 1);
}

void TestInstanceSignals::quitEventLifetimeAndRights()
{
    // No System takes part, so the life of the event depends on the handles opened in this test
    // alone.
    HANDLE mine = QuitDog::openQuitEvent(kQuitEvent.c_str());
    QVERIFY(mine);
    // Manual reset: a set event stays set for every later waiter.
    QVERIFY(SetEvent(mine));
    QCOMPARE(WaitForSingleObject(mine, 0), DWORD(WAIT_OBJECT_0));
    // Asks for exactly the two rights that are granted. It is a second handle to the same event,
    // so a set through "mine" is seen here, and the reset through this one is seen there.
    HANDLE other = OpenEventW(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, kQuitEvent.c_str());
    QVERIFY(other);
    QCOMPARE(WaitForSingleObject(other, 0), DWORD(WAIT_OBJECT_0));
    QVERIFY(ResetEvent(other));
    QCOMPARE(WaitForSingleObject(mine, 0), DWORD(WAIT_TIMEOUT));
    // A process without administrator rights may wait and set, nothing more.
    QVERIFY(!OpenEventW(EVENT_ALL_ACCESS, FALSE, kQuitEvent.c_str()));
    QCOMPARE(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    // CreateEventW on an existing name asks for full access, so it is refused where OpenEventW
    // with fewer rights succeeded.
    QVERIFY(!CreateEventW(nullptr, TRUE, FALSE, kQuitEvent.c_str()));
    QCOMPARE(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    // Opening through QuitDog still works where the plain create was refused, so a later instance
    // can join an event that already exists.
    HANDLE again = QuitDog::openQuitEvent(kQuitEvent.c_str());
    QVERIFY(again);
    CloseHandle(again);
    // Set right before the last handles close. If the old event lived on, the wait on "fresh"
    // below would succeed instead of timing out.
    SetEvent(mine);
    CloseHandle(other);
    CloseHandle(mine);
    // Gone with the last handle: a new one starts unset.
    QVERIFY(!OpenEventW(SYNCHRONIZE, FALSE, kQuitEvent.c_str()));
    HANDLE fresh = QuitDog::openQuitEvent(kQuitEvent.c_str());
    QVERIFY(fresh);
    QCOMPARE(WaitForSingleObject(fresh, 0), DWORD(WAIT_TIMEOUT));
    CloseHandle(fresh);
}

void TestInstanceSignals::addressChanges_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("withIpHelper");
    // The underscore keeps the name apart from Qt's "signals" macro.
    QTest::addColumn<int>("signals_");
    QTest::newRow("WLAN connected, after its DHCP delay") << "connect" << true << 1;
    // Nothing is written when these come: the world's own timed transitions.
    QTest::newRow("WLAN service start completes") << "service" << true << 1;
    QTest::newRow("router back after its restart") << "restart" << true << 1;
    QTest::newRow("WLAN disconnected") << "disconnect" << true << 1;
    QTest::newRow("cable plugged") << "plug" << true << 1;
    QTest::newRow("cable plugged, world rewritten in place") << "in place" << true << 1;
    QTest::newRow("unrelated change") << "traffic" << true << 0;
    QTest::newRow("no IP Helper: no watch") << "plug" << false << 0;
}

// Each row brings the world to a starting state, starts the watch, makes one change and counts
// networkConnectionChanged. Rows that expect a signal then make a second change, and all rows end
// with a quit.
void TestInstanceSignals::addressChanges()
{
    QFETCH(QString, change);
    QFETCH(bool, withIpHelper);
    QFETCH(int, signals_);
    kit::resetWorld(kNetworkWorld);
    // The connection to be lost has to exist before the watch starts, or its arrival would count
    // as a change too.
    if (change == QLatin1String("disconnect"))
        connectWlan();
    if (!withIpHelper)
        standin::World::set(QStringLiteral("modules.iphlpapi.missing"), true);
    // A starting connection has its address first (its DHCP delay over).
    if (change == QLatin1String("disconnect")) {
        // A separate System asks until the gateway shows, which means that the DHCP delay is over.
        // It is gone again before the watched one is made.
        System probe(kKey);
        QVERIFY(QTest::qWaitFor([&] { return probe.queryGatewayList().contains(QStringLiteral("127.0.0.2")); }, 5000));
    }
    // Begins after the probe, so that only lines from the watched System are counted.
    kit::LogCapture log;
    auto system = std::make_unique<System>(kKey);
    QSignalSpy changed(system.get(), &System::networkConnectionChanged);
    QSignalSpy quit(system.get(), &System::quitNow);
    // This one call starts both the wait for the quit event and the address watch; nothing else in
    // the test starts either.
    system->startQuitDog();

    QElapsedTimer clock;
    clock.start();
    // The moment, 300 ms ahead, at which the service finishes starting or the router is back.
    // "since" is set 10000 ms before it, so 9700 ms before now and far beyond the DHCP delay: only
    // the service or the router still holds the address back.
    const double later = double(standin::nowMs() + 300);
    if (change == QLatin1String("connect"))
        connectWlan();
    else if (change == QLatin1String("service") || change == QLatin1String("restart"))
        standin::World::update([&](QJsonObject &doc) {
            // Associated long enough for its address, but not yet usable.
            standin::World::setValueAt(doc, QStringLiteral("wlan.connection"),
                                       QJsonObject{{QStringLiteral("ssid"), QStringLiteral("tamrix_new")},
                                                   {QStringLiteral("bssid"), QStringLiteral("A0B1C2D3E4F5")},
                                                   {QStringLiteral("secured"), false},
                                                   {QStringLiteral("since"), later - 10000}});
            if (change == QLatin1String("service"))
                standin::World::setValueAt(doc, QStringLiteral("wlan.service"),
                                           QJsonObject{{QStringLiteral("state"), QStringLiteral("start_pending")},
                                                       {QStringLiteral("pendingUntil"), later}});
            else
                standin::World::setValueAt(doc, QStringLiteral("wlan.networks.0.downUntil"), later);
        });
    else if (change == QLatin1String("disconnect"))
        standin::World::remove(QStringLiteral("wlan.connection"));
    else if (change == QLatin1String("plug"))
        QCOMPARE(kit::runTool(QStringLiteral("standin-ctl"), {QStringLiteral("cable"), QStringLiteral("plug")}), 0);
    else if (change == QLatin1String("in place")) {
        // Truncates and rewrites the world file itself instead of going through World's setters,
        // so the watcher has to notice a change of content in the same file. The file closes at
        // the end of the block, before the wait begins.
        QJsonObject doc = standin::World::read();
        standin::World::setValueAt(doc, QStringLiteral("adapters.wired.0.plugged"), true);
        QFile f(standin::World::filePath());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QVERIFY(f.write(QJsonDocument(doc).toJson()) > 0);
    }
    else
        standin::World::set(QStringLiteral("traffic.source"), QStringLiteral("world"));

    if (signals_) {
        QVERIFY(changed.wait(5000));
        // In these rows the address is due about 300 ms after the change. 250 leaves some slack
        // for timing, while a signal sent at once still fails.
        if (change == QLatin1String("connect") || change == QLatin1String("service")
            || change == QLatin1String("restart"))
            QVERIFY2(clock.elapsed() >= 250, "the address came before its time");
        QCOMPARE(log.countMessage(QStringLiteral("onAddrChanged")), 1);
    }
    // Time for a surplus signal to show. For the rows that expect none, this is the whole period
    // of watching.
    QTest::qWait(300);
    QCOMPARE(changed.count(), signals_);
    // The watch is armed again: the next change is reported too.
    if (signals_) {
        // In the "plug" row the cable is in already, so pulling it is the next change.
        const QString cable = change == QLatin1String("plug") ? QStringLiteral("unplug") : QStringLiteral("plug");
        QCOMPARE(kit::runTool(QStringLiteral("standin-ctl"), {QStringLiteral("cable"), cable}), 0);
        QVERIFY(changed.wait(5000));
    }
    // Quit works with or without the address watch.
    system->broadcastQuitEvent();
    // In the row without IP Helper this shows that the watchdog runs on although it has no
    // addresses to watch.
    QVERIFY(quit.wait(5000));
}

void TestInstanceSignals::changesDuringALook_data()
{
    QTest::addColumn<QStringList>("cable");
    QTest::addColumn<bool>("armMeanwhile");
    // A request armed after the look read the world is not answered from it.
    QTest::newRow("plugged, a request armed meanwhile") << QStringList{"plug"} << true;
    // Undone before the next look: still a change, as a real machine tells.
    QTest::newRow("plugged and pulled again") << QStringList{"plug", "unplug"} << false;
}

// The watcher's look is held after it read the world; the cable changes and
// requests are armed meanwhile, as another process and thread may do.
void TestInstanceSignals::changesDuringALook()
{
    QFETCH(QStringList, cable);
    QFETCH(bool, armMeanwhile);
    kit::resetWorld(kNetworkWorld);
    // Installed before a request is armed, so that the first look already stops at the gate.
    const auto gate = LookGate::install();
    // A failed check returns from the function early. The guard still releases the gate then, so
    // the looking thread is not left blocked, and takes the hook out for the next row.
    const auto cleanup = qScopeGuard([&] {
        gate->release();
        standin::setAddressLookHook({});
    });
    AddrRequest early;
    QVERIFY(early.arm());
    // From here on the held look has its picture, with the cable out. Whatever follows is newer
    // than that picture.
    QVERIFY(gate->waitHeld());
    for (const QString &step : cable)
        QCOMPARE(kit::runTool(QStringLiteral("standin-ctl"), {QStringLiteral("cable"), step}), 0);
    AddrRequest late;
    // Armed with the cable already in, so for this request nothing has changed since it began. The
    // early request began before the plug and has to be answered.
    if (armMeanwhile)
        QVERIFY(late.arm());
    gate->release();
    // In the row with "unplug" the adapters end as they began, so comparing the first state with
    // the last would find nothing; the request must fire all the same.
    QVERIFY(early.fired(5000));
    // Asked with no waiting, right after the early request was answered: an answer from the held
    // look would be there by now.
    if (armMeanwhile)
        QVERIFY2(!late.fired(0), "answered from a look older than the request");
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    TestInstanceSignals test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_instance_signals.moc"
