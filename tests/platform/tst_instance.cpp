// Single instance and the quit broadcast across real processes of one
// machine. This binary also plays the instances: started with --instance it
// runs a window that hands its native messages to the platform the way the
// main window does, and reports on stdout.
#include "tests/platform/PlatformTestKit.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>

#include <unistd.h>

#include <memory>

namespace {

// Both roles of this binary build their System from this one key, so the test process and its
// instances meet on the same names. The quit test expects the event to be called "Global\"
// followed by it.
const QString kKey = QStringLiteral("PlovaneInstance_4673");

// Writes straight to the descriptor, with no buffer in between, so a line is in the test's pipe
// even if the process ends right after.
void say(const QByteArray &line)
{
    const QByteArray l = line + '\n';
    if (::write(STDOUT_FILENO, l.constData(), size_t(l.size())) < 0) {
    }
}

// The instance: single-instance check (unless told not to), quit watchdog,
// commands on stdin ("toggle", "remark", "exit").
int runInstance(QApplication &app, bool single)
{
    Logger logger;
    logger.open(qEnvironmentVariable("ZAVMO_TEST_LOG"));
    System system(kKey);
    kit::HookWindow window(&system);
    window.setWindowTitle(QStringLiteral("instance"));
    window.resize(320, 200);
    // Forces the native window into existence without showing it. The check below works with this
    // window, and a later start has to find it while it is still hidden.
    window.winId();
    // False means that another instance was found: this process says so and ends with code 0,
    // before the watchdog starts. With --no-single the short circuit skips the call, so several
    // instances can run side by side.
    if (single && !system.activatePreviousInstance(&window)) {
        say("second");
        return 0;
    }
    int quits = 0;
    // Counts instead of leaving at the first signal. The loop runs on for 300 ms, so a repeated
    // signal would be said as "quitNow 2" and show in the final "quits" line.
    QObject::connect(&system, &System::quitNow, &app, [&] {
        say("quitNow " + QByteArray::number(++quits));
        QTimer::singleShot(300, &app, &QCoreApplication::quit);
    });
    system.startQuitDog();

    // Nothing in runInstance() shows the window, so "shown" tells that the platform did, in answer
    // to another start. Returning false leaves the event to the window.
    struct ShowWatch : QObject
    {
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Show)
                say("shown");
            return false;
        }
    } showWatch;
    window.installEventFilter(&showWatch);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    // A read may bring half a command or several, so bytes without a newline wait here. "tog"
    // followed by "gle\nexit\n" gives "toggle" and then "exit".
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buf[256];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof(buf));
        // Zero is end of file, where the descriptor stays readable: without switching the notifier
        // off it would keep firing.
        if (n <= 0) {
            // The test went away: no instance is left behind.
            input.setEnabled(false);
            app.quit();
            return;
        }
        pending.append(buf, int(n));
        int nl;
        while ((nl = pending.indexOf('\n')) >= 0) {
            const QByteArray cmd = pending.left(nl).trimmed();
            pending.remove(0, nl + 1);
            if (cmd == "toggle") {
                // Switching the frame, with a new native window as the
                // platform makes one.
                const WId before = window.winId();
                window.setWindowFlags(window.windowFlags() ^ Qt::FramelessWindowHint);
                // With the old platform window destroyed, the winId() below has to create a new
                // one.
                if (window.windowHandle())
                    window.windowHandle()->destroy();
                const WId after = window.winId();
                say("toggled " + QByteArray::number(quint64(before)) + " " + QByteArray::number(quint64(after)));
            } else if (cmd == "remark") {
                system.markInstanceWindow(&window);
                say("remarked");
            } else if (cmd == "exit") {
                app.quit();
            }
        }
    });
    // Said only after the watchdog call and the stdin hookup, so a test that has seen it can send
    // commands or a broadcast.
    say("ready " + QByteArray::number(quint64(window.winId())));
    const int rc = app.exec();
    say("quits " + QByteArray::number(quits));
    return rc;
}

// One instance process and what it said.
class Instance
{
public:
    // Starts this same executable in the other role and does not wait for it; said() does that.
    // The old log goes first because logCount() counts in the whole file and names such as "first"
    // are used by several tests.
    explicit Instance(const QString &name, bool single = true)
    {
        m_log = standin::tempPath() + QStringLiteral("/%1.log").arg(name);
        QFile::remove(m_log);
        QProcessEnvironment env = TestMachine::environment();
        env.insert(QStringLiteral("ZAVMO_TEST_LOG"), m_log);
        m_proc.setProcessEnvironment(env);
        QObject::connect(&m_proc, &QProcess::readyReadStandardOutput,
                         [this] { m_out += m_proc.readAllStandardOutput(); });
        QStringList args{QStringLiteral("--instance")};
        if (!single)
            args << QStringLiteral("--no-single");
        m_proc.start(QCoreApplication::applicationFilePath(), args);
    }
    // Asks first, so that the instance can leave its event loop normally, and kills it only after
    // five seconds without an end.
    ~Instance()
    {
        if (m_proc.state() != QProcess::NotRunning) {
            m_proc.write("exit\n");
            if (!m_proc.waitForFinished(5000)) {
                m_proc.kill();
                m_proc.waitForFinished(5000);
            }
        }
    }
    // qWaitFor() runs the event loop, which is what fills m_out. The search covers everything said
    // so far, so an earlier line passes at once.
    bool said(const QByteArray &text, int ms = 15000)
    {
        return QTest::qWaitFor([&] { return m_out.contains(text); }, ms);
    }
    bool ends(int ms = 15000)
    {
        return QTest::qWaitFor([&] { return m_proc.state() == QProcess::NotRunning; }, ms);
    }
    void send(const QByteArray &line) { m_proc.write(line + '\n'); }
    int exitCode() const { return m_proc.exitCode(); }
    qint64 pid() const { return m_proc.processId(); }
    QByteArray output() const { return m_out; }
    // The "] " before and the line end after the message anchor both sides, so a longer message
    // that ends or begins differently is not counted. A log that cannot be opened counts as 0.
    int logCount(const QString &message) const
    {
        QFile f(m_log);
        if (!f.open(QIODevice::ReadOnly))
            return 0;
        return int(f.readAll().count(QStringLiteral("] %1\r\n").arg(message).toUtf8()));
    }

private:
    QProcess m_proc;
    QString m_log;
    QByteArray m_out;
};

} // namespace

class TestInstance : public QObject
{
    Q_OBJECT
private slots:
    void init() { kit::resetWorld("{}"); }
    void secondStartBringsTheHiddenFirstForward();
    void markFollowsTheNewNativeWindow_data();
    void markFollowsTheNewNativeWindow();
    void quitBroadcastReachesEveryInstanceOnce();
};

void TestInstance::secondStartBringsTheHiddenFirstForward()
{
    Instance first(QStringLiteral("first"));
    QVERIFY(first.said("ready"));
    QVERIFY(!first.output().contains("shown"));

    Instance second(QStringLiteral("second"));
    QVERIFY(second.ends());
    QCOMPARE(second.exitCode(), 0);
    QVERIFY(second.output().contains("second"));

    QVERIFY(first.said("shown"));
    // Another process writes this log, so the count is polled until it is right.
    QVERIFY(QTest::qWaitFor([&] { return first.logCount(QStringLiteral("WM_USER success")) == 1; }, 5000));

    // One post in all, to the first instance's process. 0x590 is the message that
    // System::winEvent() takes as the activation.
    const QList<QJsonObject> posts = kit::journal(QStringLiteral("message.post"));
    QCOMPARE(posts.size(), 1);
    QCOMPARE(posts.first().value(QStringLiteral("to")).toInteger(), first.pid());
    QCOMPARE(posts.first().value(QStringLiteral("message")).toInt(), 0x590);
    QCOMPARE(posts.first().value(QStringLiteral("wParam")).toInt(), 0);
    QCOMPARE(kit::journal(QStringLiteral("window.foreground")).size(), 1);
}

void TestInstance::markFollowsTheNewNativeWindow_data()
{
    QTest::addColumn<bool>("remark");
    QTest::newRow("marked again") << true;
    QTest::newRow("not marked again") << false;
}

// The mark belongs to the native window, not to the widget, so a re-created window is not found
// until it is marked again. Without the mark the third start takes itself for the first and stays.
void TestInstance::markFollowsTheNewNativeWindow()
{
    QFETCH(bool, remark);
    Instance first(QStringLiteral("first"));
    QVERIFY(first.said("ready"));
    first.send("toggle");
    QVERIFY(first.said("toggled"));
    // Cuts the answer out of the output: "toggled 5 9" gives three fields, the old id at 1 and the
    // new one at 2.
    const QList<QByteArray> ids = first.output().mid(first.output().indexOf("toggled")).split('\n').first().split(' ');
    QCOMPARE(ids.size(), 3);
    QVERIFY2(ids.at(1) != ids.at(2), "the native window was not re-created");
    if (remark) {
        first.send("remark");
        QVERIFY(first.said("remarked"));
    }

    Instance third(QStringLiteral("third"));
    if (remark) {
        QVERIFY(third.ends());
        QCOMPARE(third.exitCode(), 0);
        QVERIFY(third.output().contains("second"));
        QVERIFY(QTest::qWaitFor([&] { return first.logCount(QStringLiteral("WM_USER success")) == 1; }, 5000));
    } else {
        // The property went with the old native window.
        QVERIFY(third.said("ready"));
        QCOMPARE(first.logCount(QStringLiteral("WM_USER success")), 0);
    }
}

void TestInstance::quitBroadcastReachesEveryInstanceOnce()
{
    // Without the single-instance check both stay alive under one key. With the System below,
    // three processes wait on the same event.
    Instance a(QStringLiteral("a"), false);
    Instance b(QStringLiteral("b"), false);
    QVERIFY(a.said("ready"));
    QVERIFY(b.said("ready"));
    auto system = std::make_unique<System>(kKey);
    QSignalSpy quit(system.get(), &System::quitNow);
    system->startQuitDog();

    // Another process of the machine, not elevated, sets the event.
    QCOMPARE(kit::runTool(QStringLiteral("standin-ctl"), {QStringLiteral("quit")}), 0);
    QVERIFY(a.ends());
    QVERIFY(b.ends());
    QVERIFY(a.output().contains("quitNow 1") && a.output().contains("quits 1"));
    QVERIFY(b.output().contains("quitNow 1") && b.output().contains("quits 1"));
    // The waits above run the event loop too, so the signal may have come already. wait() sees
    // only new signals and would then time out, which is why the count is asked as well.
    QVERIFY(quit.wait(5000) || quit.count() == 1);
    QTest::qWait(200);
    QCOMPARE(quit.count(), 1);

    // The event the first instance made: only authenticated users' wait and
    // set rights, full rights for the system and the administrators.
    const QList<QJsonObject> created = kit::journal(QStringLiteral("event.create"));
    // Three processes used the event but one creation is recorded: the others found it there.
    QCOMPARE(created.size(), 1);
    QCOMPARE(created.first().value(QStringLiteral("name")).toString(), QStringLiteral("Global\\") + kKey);
    QVERIFY(created.first().value(QStringLiteral("manualReset")).toBool());
    // Each entry is an access mask and a SID. 0x00100002 is SYNCHRONIZE (0x00100000) with
    // EVENT_MODIFY_STATE (0x0002), and 0x001f0003 is EVENT_ALL_ACCESS.
    QCOMPARE(created.first().value(QStringLiteral("acl")).toArray(),
             (QJsonArray{QStringLiteral("0x00100002:S-1-5-11"), QStringLiteral("0x001f0003:S-1-5-18"),
                         QStringLiteral("0x001f0003:S-1-5-32-544")}));
    system.reset();
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (app.arguments().contains(QStringLiteral("--instance")))
        return runInstance(app, !app.arguments().contains(QStringLiteral("--no-single")));
    TestInstance test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_instance.moc"
