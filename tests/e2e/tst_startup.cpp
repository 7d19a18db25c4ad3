// Start-up and shutdown of the program, driven as processes, each on a
// simulated machine of its own.
#include "tests/support/TestMachine.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QtTest>

namespace {

// This bounds each single wait, not a whole test; a wait returns as soon as its condition holds,
// so the size costs time only when something fails.
const int kLimitMs = 60000;
// ZAVMO_VERSION has to be a string literal, since it is joined to the text at compile time. Tests
// count this line to tell how many runs wrote to a log.
const QString kVersionLine = QStringLiteral("version: " ZAVMO_VERSION);
const QString kShownLine = QStringLiteral("main window shown");
// Every host the program could contact points at a closed loopback port.
const QString kNowhere = QStringLiteral("127.0.0.1:9");

// The keys are checked by presence because an absent key and an empty value both read back as an
// empty string, as with RouterMac and WifiPassword.
const QStringList kUserKeys = {
    QStringLiteral("MinimizeOnClose"), QStringLiteral("WlanProfileName"), QStringLiteral("RouterMac"),
    QStringLiteral("AutoStart"),       QStringLiteral("AutoUpdate"),      QStringLiteral("EnablePopup"),
    QStringLiteral("WifiPassword"),
};

// One simulated machine: its root, its settings file and the program's log.
class Machine
{
public:
    // Writing the settings here means that a test which never calls writeSettings() still starts
    // with every host pointing at the closed port.
    explicit Machine(const QString &name) : m_root(TestMachine::newRoot(name)) { writeSettings({}); }

    QString logPath() const { return m_root + QStringLiteral("/Users/User/AppData/Local/Temp/zavmo.log"); }
    QString settingsPath() const { return m_root + QStringLiteral("/Users/Public/TamrixConfig.ini"); }

    // Empty before the first run, since a missing file reads as no bytes; searches and counts in
    // the log then simply find nothing.
    QByteArray logBytes() const { return readFile(logPath()); }
    QString log() const { return QString::fromUtf8(logBytes()); }
    QByteArray settingsBytes() const { return readFile(settingsPath()); }

    // Keys under "Config", besides the hosts.
    void writeSettings(const QVariantMap &config) const
    {
        QDir().mkpath(QFileInfo(settingsPath()).path());
        QSettings s(settingsPath(), QSettings::IniFormat);
        // Each call replaces the whole file: keys from an earlier call are dropped, and the hosts
        // are put back below.
        s.clear();
        s.setValue(QStringLiteral("Config/UpdateHost"), kNowhere);
        s.setValue(QStringLiteral("Config/RouterHostName"), kNowhere);
        s.setValue(QStringLiteral("Config/InternetCheckHost"), kNowhere);
        // The caller's keys come after the hosts, so a map holding UpdateHost would override the
        // closed port.
        for (auto it = config.cbegin(); it != config.cend(); ++it)
            s.setValue(QStringLiteral("Config/") + it.key(), it.value());
        // Forces the write now, so that the status below covers it and the file is complete before
        // a program starts.
        s.sync();
        QCOMPARE_EQ(s.status(), QSettings::NoError);
    }

    void writeWorld(const QJsonObject &world) const
    {
        QFile f(m_root + QStringLiteral("/world.json"));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The file is flushed and closed when f goes out of scope, so the world is on disk by the
        // time the caller starts a run.
        f.write(QJsonDocument(world).toJson());
    }

    void seedLog(const QByteArray &bytes) const
    {
        // QFile creates the file but not its parent folders, and on a fresh machine no run may
        // have made them yet.
        QDir().mkpath(QFileInfo(logPath()).path());
        QFile f(logPath());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    QProcessEnvironment environment() const { return TestMachine::environment(m_root); }

private:
    // A file that cannot be opened gives the same empty result as an empty file. Opening without
    // text mode keeps CR LF intact, which the line-ending checks depend on.
    static QByteArray readFile(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QString m_root;
};

// One run of the program on a machine.
class Zavmo
{
public:
    // wlanLibDir: run the program from a folder beside that folder's WLAN
    // library instead of from the build's.
    Zavmo(const Machine &machine, const QStringList &args = {}, const QString &wlanLibDir = QString())
        : m_machine(machine)
    {
        const QString program = TestMachine::binDir() + QStringLiteral("/zavmo");
        // Kept as a member because broadcastQuit() must start its control process in the same
        // environment to reach this run's machine.
        m_env = machine.environment();
        m_process.setProcessEnvironment(m_env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        // start() does not report failure here; a program that could not be launched shows up in
        // started() or in the later waits.
        m_process.start(wlanLibDir.isEmpty() ? program : TestMachine::programBeside(program, wlanLibDir), args);
    }

    // A failed check leaves the test function early with the program still running. Killing it and
    // waiting keeps it from outliving its test and writing on into the machine's files.
    ~Zavmo()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(kLimitMs);
        }
    }

    // True once this run has written its "shown" line.
    bool waitShown()
    {
        // Runs on one machine append to the same log, so lines of earlier runs are counted first
        // and only an additional one ends the wait.
        const int before = m_machine.log().count(kShownLine);
        // The end of the process also stops the wait, so a start that fails does not use up the
        // full limit. The state check afterwards turns that case into false, even if the line was
        // written before the end.
        return QTest::qWaitFor(
            [&] { return m_machine.log().count(kShownLine) > before || m_process.state() == QProcess::NotRunning; },
            kLimitMs)
            && m_process.state() == QProcess::Running;
    }

    // Ends the run by the global quit broadcast of the machine. The window
    // shows before the quit event is held, and the broadcast is refused
    // until then.
    void broadcastQuit()
    {
        // One attempt: a new control process sends the broadcast, and only a normal return with
        // code 0 in time counts as accepted.
        const auto accepted = [&] {
            QProcess ctl;
            ctl.setProcessEnvironment(m_env);
            ctl.start(TestMachine::binDir() + QStringLiteral("/standin-ctl"), {QStringLiteral("quit")});
            return ctl.waitForFinished(kLimitMs) && ctl.exitCode() == 0;
        };
        // Attempts repeat until the first accepted one, so refused broadcasts during start-up are
        // harmless and no second one follows.
        QVERIFY(QTest::qWaitFor(accepted, kLimitMs));
    }

    // Call it once per run: QProcess::waitForFinished() also returns false when the process is
    // already known to have finished.
    bool waitEnd() { return m_process.waitForFinished(kLimitMs); }

    // The process's exit code as the program returned it (-1 arrives as 255).
    int exitCode() const { return qint8(m_process.exitCode()); }
    // Compare this before the exit code, which has no meaning after a crash.
    QProcess::ExitStatus exitStatus() const { return m_process.exitStatus(); }

    bool started() { return m_process.waitForStarted(kLimitMs); }

private:
    // Only a reference is held, so the Machine must be declared before the Zavmo and thus be
    // destroyed after it.
    const Machine &m_machine;
    QProcessEnvironment m_env;
    QProcess m_process;
};

QString variantDir(const QString &name)
{
    return TestMachine::binDir() + QStringLiteral("/variants/") + name;
}

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void autostart_data();
    void autostart();
    void logIsAppendedAcrossRuns();
    void quitStepWritesAllSevenSettings();
    void platformFailureEndsWithMinusOne_data();
    void platformFailureEndsWithMinusOne();
    void platformFailureComesBeforeInstanceCheck();
};

// The rows fix the rule that a run ends by itself only if the argument is given and the setting is
// off. The argument counts in any letter case and at any position, but needs its dash.
void TestStartup::autostart_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("autoStart");
    QTest::addColumn<bool>("stays");

    QTest::newRow("-autostart, setting off") << QStringList{"-autostart"} << false << false;
    QTest::newRow("-AUTOSTART, setting off") << QStringList{"-AUTOSTART"} << false << false;
    QTest::newRow("-AutoStart after another argument, setting off")
        << QStringList{"-x", "-AutoStart"} << false << false;
    QTest::newRow("-autostart, setting on") << QStringList{"-autostart"} << true << true;
    QTest::newRow("no argument, setting off") << QStringList{} << false << true;
    QTest::newRow("autostart without the dash, setting off") << QStringList{"autostart"} << false << true;
}

void TestStartup::autostart()
{
    QFETCH(QStringList, args);
    QFETCH(bool, autoStart);
    QFETCH(bool, stays);

    // Each row gets its own machine, named after its tag: "-autostart, setting on" becomes
    // "-autostart,_setting_on".
    Machine machine(QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')));
    machine.writeSettings({{QStringLiteral("AutoStart"), autoStart}, {QStringLiteral("AutoUpdate"), false}});
    // Taken after the test's own write and before the start, so any difference later comes from
    // the run.
    const QByteArray settingsBefore = machine.settingsBytes();

    // As started by hand from the build's folder: no library search path.
    QVERIFY(!machine.environment().contains(QStringLiteral("LD_LIBRARY_PATH")));
    Zavmo zavmo(machine, args);
    QVERIFY(zavmo.started());
    // A run that stays has to be ended from outside, and only after its window is shown; the
    // others must end without help.
    if (stays) {
        QVERIFY2(zavmo.waitShown(), qPrintable(machine.log()));
        zavmo.broadcastQuit();
    }
    QVERIFY(zavmo.waitEnd());
    QCOMPARE(zavmo.exitStatus(), QProcess::NormalExit);
    QCOMPARE(zavmo.exitCode(), 0);

    const QString log = machine.log();
    // The machine is new and has had one run, so a second version line would mean that start-up
    // went through twice.
    QCOMPARE(log.count(kVersionLine), 1);
    QVERIFY(log.contains(QStringLiteral("exec: ")));
    if (!stays) {
        // Ended after the settings were read, before any window or page.
        QVERIFY2(!log.contains(kShownLine), qPrintable(log));
        QVERIFY2(!log.contains(QStringLiteral("Pages]")), qPrintable(log));
        QCOMPARE(machine.settingsBytes(), settingsBefore);
    }
}

// The argument together with the switched-off setting makes each run end by itself, so two
// complete runs need no quit broadcast.
void TestStartup::logIsAppendedAcrossRuns()
{
    Machine machine(QStringLiteral("append"));
    machine.writeSettings({{QStringLiteral("AutoStart"), false}});
    const QByteArray earlier = QByteArrayLiteral("an earlier line\r\n");
    machine.seedLog(earlier);

    QList<QByteArray> afterRun;
    // The Zavmo lives inside the loop body, so the first run is gone before the second starts.
    for (int run = 0; run < 2; ++run) {
        Zavmo zavmo(machine, {QStringLiteral("-autostart")});
        QVERIFY(zavmo.waitEnd());
        QCOMPARE(zavmo.exitCode(), 0);
        afterRun << machine.logBytes();
    }

    // Comparing prefixes byte by byte shows that a run neither truncates nor rewrites what was
    // there: the seeded line survives run one, and all of run one's log survives run two.
    QVERIFY(afterRun[0].startsWith(earlier));
    QVERIFY(afterRun[1].startsWith(afterRun[0]));
    QCOMPARE(QString::fromUtf8(afterRun[1]).count(kVersionLine), 2);
    // Whole lines, each ended by CR LF.
    QVERIFY(afterRun[1].endsWith("\r\n"));
    // Every CR LF contains one LF, so equal counts rule out a bare LF. For example, "a\r\nb\n"
    // would give 1 against 2.
    QCOMPARE(afterRun[1].count("\r\n"), afterRun[1].count('\n'));
}

void TestStartup::quitStepWritesAllSevenSettings()
{
    Machine machine(QStringLiteral("quit"));
    // Values other than the defaults, so that the write shows what was loaded.
    machine.writeSettings({{QStringLiteral("MinimizeOnClose"), false},
                           {QStringLiteral("WlanProfileName"), QStringLiteral("tamrix0042")},
                           {QStringLiteral("AutoStart"), true},
                           {QStringLiteral("AutoUpdate"), false},
                           {QStringLiteral("EnablePopup"), true}});

    Zavmo zavmo(machine);
    QVERIFY2(zavmo.waitShown(), qPrintable(machine.log()));
    zavmo.broadcastQuit();
    QVERIFY(zavmo.waitEnd());
    QCOMPARE(zavmo.exitStatus(), QProcess::NormalExit);
    QCOMPARE(zavmo.exitCode(), 0);

    // Opened only after the run has ended, so it reads what the quit step left behind.
    QSettings s(machine.settingsPath(), QSettings::IniFormat);
    s.beginGroup(QStringLiteral("Config"));
    const QStringList keys = s.childKeys();
    for (const QString &key : kUserKeys)
        QVERIFY2(keys.contains(key), qPrintable(key + QStringLiteral(" missing in ") + keys.join(' ')));
    // Compared as text, so the stored spelling is checked too: a 0 in place of false would fail.
    QCOMPARE(s.value(QStringLiteral("MinimizeOnClose")).toString(), QStringLiteral("false"));
    QCOMPARE(s.value(QStringLiteral("WlanProfileName")).toString(), QStringLiteral("tamrix0042"));
    QCOMPARE(s.value(QStringLiteral("RouterMac")).toString(), QString());
    QCOMPARE(s.value(QStringLiteral("AutoStart")).toString(), QStringLiteral("true"));
    QCOMPARE(s.value(QStringLiteral("AutoUpdate")).toString(), QStringLiteral("false"));
    QCOMPARE(s.value(QStringLiteral("EnablePopup")).toString(), QStringLiteral("true"));
    QCOMPARE(s.value(QStringLiteral("WifiPassword")).toString(), QString());
    // Settings that are only read are left as they were.
    QCOMPARE(s.value(QStringLiteral("UpdateHost")).toString(), kNowhere);
}

void TestStartup::platformFailureEndsWithMinusOne_data()
{
    QTest::addColumn<QString>("wlanLibDir");
    QTest::addColumn<QJsonObject>("world");
    QTest::addColumn<QString>("errorLine");

    const QString wlanFailed = QStringLiteral("WlanLib::init failed!");
    for (const char *fn : {"WlanOpenHandle", "WlanCloseHandle", "WlanEnumInterfaces",
                           "WlanRegisterNotification", "WlanFreeMemory", "WlanQueryInterface",
                           "WlanGetAvailableNetworkList", "WlanGetNetworkBssList", "WlanGetProfile",
                           "WlanConnect", "WlanSetProfile", "WlanReasonCodeToString"}) {
        // One row per function, so a failure names the entry point whose absence went unnoticed.
        // The empty object means that no world file is written.
        QTest::addRow("library without %s", fn)
            << variantDir(QStringLiteral("missing-") + QLatin1String(fn)) << QJsonObject() << wlanFailed;
    }
    QTest::newRow("no WLAN library") << variantDir(QStringLiteral("none")) << QJsonObject() << wlanFailed;
    // The empty folder name selects the build's own program, so the version query is what fails;
    // the 87 set here must come back in the log line.
    QTest::newRow("Windows version query fails")
        << QString() << QJsonObject{{"windows", QJsonObject{{"versionError", 87}}}}
        << QStringLiteral("GetVersionEx failed! [err=87]");
}

void TestStartup::platformFailureEndsWithMinusOne()
{
    QFETCH(QString, wlanLibDir);
    QFETCH(QJsonObject, world);
    QFETCH(QString, errorLine);

    Machine machine(QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')));
    // Has to happen before the Zavmo below is constructed, because its constructor starts the
    // program at once.
    if (!world.isEmpty())
        machine.writeWorld(world);

    Zavmo zavmo(machine, {}, wlanLibDir);
    QVERIFY(zavmo.waitEnd());
    QCOMPARE(zavmo.exitStatus(), QProcess::NormalExit);
    // The system passes on only the low byte, so -1 arrives as 255 and exitCode() turns it back
    // through qint8.
    QCOMPARE(zavmo.exitCode(), -1);

    const QString log = machine.log();
    // The padding before the tag is part of the match, so a change of the log's column width
    // breaks this check.
    QVERIFY2(log.contains(QStringLiteral("[ERR][          SystemImpl] ") + errorLine), qPrintable(log));
    QVERIFY2(!log.contains(kShownLine), qPrintable(log));
}

// The exit code tells the two outcomes apart: -1 means that the platform failure came first, 0
// that the second start got as far as finding the running instance.
void TestStartup::platformFailureComesBeforeInstanceCheck()
{
    Machine machine(QStringLiteral("second_without_library"));
    machine.writeSettings({{QStringLiteral("AutoUpdate"), false}});

    Zavmo first(machine);
    QVERIFY2(first.waitShown(), qPrintable(machine.log()));

    // A second start that cannot bind the WLAN library never reaches the
    // single-instance check, which would end it with 0.
    {
        Zavmo second(machine, {}, variantDir(QStringLiteral("missing-WlanConnect")));
        QVERIFY(second.waitEnd());
        QCOMPARE(second.exitCode(), -1);
    }

    // The first run must still be there to accept the broadcast and end with 0, so this also shows
    // that the failed second start left it undisturbed.
    first.broadcastQuit();
    QVERIFY(first.waitEnd());
    QCOMPARE(first.exitCode(), 0);
}

// A core application is enough here, since windows exist only in the separate program processes.
QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
