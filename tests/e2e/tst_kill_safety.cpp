// Processes of the simulated machine killed at random moments while they
// write: the settings file and the world document are always whole, either
// as they were or as the killed writer meant them.
//
// ZAVMO_KILL_ROUNDS sets the number of kills of each kind (default 40; a few
// hundred for a long local run: tools/soak.sh), ZAVMO_KILL_SEED replays a
// run's moments.
#include "tests/support/TestMachine.h"

#include "sim/lib/SimHttp.h"

#include <wincrypt.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

#include <chrono>
#include <thread>

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

const int kLimitMs = 60000;
const QString kShownLine = QStringLiteral("main window shown");
const QString kNowhere = QStringLiteral("127.0.0.1:9");

// The seven user settings as the quit step writes them when the file has no
// value for one.
const QList<QPair<QString, QString>> kUserDefaults = {
    {QStringLiteral("MinimizeOnClose"), QStringLiteral("true")},
    {QStringLiteral("WlanProfileName"), QString()},
    {QStringLiteral("RouterMac"), QString()},
    {QStringLiteral("AutoStart"), QStringLiteral("false")},
    {QStringLiteral("AutoUpdate"), QStringLiteral("true")},
    {QStringLiteral("EnablePopup"), QStringLiteral("false")},
    {QStringLiteral("WifiPassword"), QString()},
};

using Config = QMap<QString, QString>;

int envInt(const char *name, int fallback)
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok && v > 0 ? v : fallback;
}

quint32 seed()
{
    bool ok = false;
    const quint32 v = qEnvironmentVariable("ZAVMO_KILL_SEED").toUInt(&ok);
    return ok ? v : QRandomGenerator::system()->generate();
}

// The moment of a kill; the delay is the subject of the test, not a wait for
// a condition.
void pause(int us)
{
    std::this_thread::sleep_for(std::chrono::microseconds(us));
}

// Never kill(0): a process that already ended has no id, and 0 would be
// this test's whole process group.
void sigkill(QProcess &p)
{
    if (p.state() != QProcess::NotRunning && p.processId() > 0)
        ::kill(pid_t(p.processId()), SIGKILL);
}

void killNow(QProcess &p)
{
    sigkill(p);
    p.waitForFinished(kLimitMs);
}

QString describe(const Config &c)
{
    QStringList out;
    for (auto it = c.cbegin(); it != c.cend(); ++it)
        out << it.key() + QLatin1Char('=') + it.value();
    return out.join(QLatin1Char(' '));
}

const QString kMac = QStringLiteral("A0B1C2D3E4F5");
const QString kPassphrase = QStringLiteral("plum-orchard-42");

// The stored passphrase in the form the program writes: sealed by the
// machine's data protection, as Base64.
QString seal(const QString &passphrase)
{
    QByteArray plain = passphrase.toUtf8();
    DATA_BLOB in = {DWORD(plain.size()), reinterpret_cast<BYTE *>(plain.data())};
    DATA_BLOB out = {0, nullptr};
    if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_LOCAL_MACHINE, &out))
        return QString();
    const QByteArray blob(reinterpret_cast<const char *>(out.pbData), int(out.cbData));
    LocalFree(out.pbData);
    return QString::fromLatin1(blob.toBase64());
}

// Null unless the stored value is whole: a torn one does not decrypt.
QString unseal(const QString &stored)
{
    QByteArray blob = QByteArray::fromBase64(stored.toLatin1());
    DATA_BLOB in = {DWORD(blob.size()), reinterpret_cast<BYTE *>(blob.data())};
    DATA_BLOB out = {0, nullptr};
    if (blob.isEmpty() || !CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, 0, &out))
        return QString();
    const QString plain = QString::fromUtf8(reinterpret_cast<const char *>(out.pbData), int(out.cbData));
    LocalFree(out.pbData);
    return plain;
}

// A state the file may be in: the same keys, each value matching its
// pattern whole; WifiPassword stands for any sealed form of the passphrase.
bool fileIs(const Config &file, const Config &state)
{
    if (file.keys() != state.keys())
        return false;
    for (auto it = state.cbegin(); it != state.cend(); ++it) {
        const QString value = file.value(it.key());
        const bool matches = it.key() == QLatin1String("WifiPassword")
            ? unseal(value) == kPassphrase
            : QRegularExpression(QRegularExpression::anchoredPattern(it.value())).match(value).hasMatch();
        if (!matches)
            return false;
    }
    return true;
}

// Every value as a pattern that matches just it.
Config exactly(const Config &config)
{
    Config out;
    for (auto it = config.cbegin(); it != config.cend(); ++it)
        out.insert(it.key(), QRegularExpression::escape(it.value()));
    return out;
}

// The log from mark() on. The program logs a line just before some of its
// writes of the settings: a kill timed from it lands within the write.
class LogWatch
{
public:
    explicit LogWatch(const QString &path) : m_path(path) {}

    void mark()
    {
        m_offset = QFileInfo(m_path).size();
        m_seen.clear();
    }

    bool contains(const QString &line)
    {
        QFile f(m_path);
        if (f.open(QIODevice::ReadOnly) && f.seek(m_offset + m_seen.size()))
            m_seen += f.readAll();
        return m_seen.contains(line.toUtf8());
    }

    // Polls closely, so that a kill right after it hits the moment.
    bool waitFor(const QString &line, const QProcess &writer, int limitMs = kLimitMs)
    {
        QElapsedTimer clock;
        clock.start();
        while (!contains(line)) {
            if (writer.state() == QProcess::NotRunning || clock.elapsed() > limitMs)
                return false;
            pause(200);
        }
        return true;
    }

private:
    QString m_path;
    qint64 m_offset = 0;
    QByteArray m_seen;
};

// Files appearing in the settings folder: a write of the settings begins
// with its lock. Where no log line comes before a write, a kill timed from
// this lands within it.
class WriteWatch
{
public:
    explicit WriteWatch(const QString &folder)
        : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_fd >= 0)
            ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_CREATE);
    }
    ~WriteWatch()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    WriteWatch(const WriteWatch &) = delete;
    WriteWatch &operator=(const WriteWatch &) = delete;

    bool valid() const { return m_fd >= 0; }

    // Forgets what appeared so far.
    void mark()
    {
        char buffer[4096];
        while (::read(m_fd, buffer, sizeof(buffer)) > 0) {
        }
    }

    bool waitForWrite(int limitMs)
    {
        struct pollfd p = {m_fd, POLLIN, 0};
        return ::poll(&p, 1, limitMs) == 1;
    }

private:
    int m_fd;
};

class SettingsFile
{
public:
    explicit SettingsFile(const QString &root)
        : m_path(root + QStringLiteral("/Users/Public/TamrixConfig.ini"))
    {
    }

    void write(const Config &config) const
    {
        QDir().mkpath(QFileInfo(m_path).path());
        QFile::remove(m_path);
        QSettings s(m_path, QSettings::IniFormat);
        for (auto it = config.cbegin(); it != config.cend(); ++it)
            s.setValue(QStringLiteral("Config/") + it.key(), it.value());
        s.sync();
    }

    // Every key of the file as text; a torn file loses keys or values.
    Config read() const
    {
        QSettings s(m_path, QSettings::IniFormat);
        Config out;
        s.beginGroup(QStringLiteral("Config"));
        for (const QString &key : s.childKeys())
            out.insert(key, s.value(key).toString());
        return out;
    }

    QByteArray bytes() const
    {
        QFile f(m_path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    QString m_path;
};

} // namespace

class TestKillSafety : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void settingsSurviveKilledProgram();
    void settingsSurviveKilledPresenceCheck();
    void settingsSurviveKilledSetup_data();
    void settingsSurviveKilledSetup();
    void worldSurvivesKilledWriters();
    void cleanup();

private:
    QString logText() const;
    int machineNotices(qint64 pid) const;
    bool startShown(QProcess &zavmo);
    bool ctl(const QStringList &args, QByteArray *out = nullptr);
    bool quitAndWait(QProcess &zavmo);
    bool startRouter(const QString &fault);
    bool xdotool(const QStringList &args, QByteArray *out = nullptr) const;
    bool locateWindow(const QProcess &zavmo);
    bool click(QPoint at) const;
    // The window shows before the quit event is held: the broadcast is
    // refused until then.
    bool quitBroadcast()
    {
        return QTest::qWaitFor([&] { return ctl({QStringLiteral("quit")}); }, kLimitMs);
    }

    QString m_root;
    QProcessEnvironment m_env;
    QRandomGenerator m_random;
    int m_rounds = 0;
    QRect m_window;
    QProcess m_router;
    QString m_routerAddress;
};

void TestKillSafety::initTestCase()
{
    m_root = TestMachine::root();
    m_env = TestMachine::environment(m_root);
    const quint32 s = seed();
    m_random.seed(s);
    m_rounds = envInt("ZAVMO_KILL_ROUNDS", 40);
    qInfo("kill seed %u (ZAVMO_KILL_SEED=%u replays it), %d rounds", s, s, m_rounds);
}

QString TestKillSafety::logText() const
{
    QFile f(m_root + QStringLiteral("/Users/User/AppData/Local/Temp/zavmo.log"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The address changes the machine's journal says it told one process of.
int TestKillSafety::machineNotices(qint64 pid) const
{
    QFile f(m_root + QStringLiteral("/journal.jsonl"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    int notices = 0;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.value(QStringLiteral("kind")).toString() == QLatin1String("address.change")
            && o.value(QStringLiteral("pid")).toInteger() == pid)
            notices += o.value(QStringLiteral("fired")).toInt();
    }
    return notices;
}

bool TestKillSafety::startShown(QProcess &zavmo)
{
    const int before = logText().count(kShownLine);
    zavmo.setProcessEnvironment(m_env);
    zavmo.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    zavmo.setStandardOutputFile(QProcess::nullDevice());
    zavmo.start(TestMachine::binDir() + QStringLiteral("/zavmo"));
    if (!zavmo.waitForStarted(kLimitMs)) {
        qWarning("zavmo did not start: %s", qPrintable(zavmo.errorString()));
        return false;
    }
    if (QTest::qWaitFor(
            [&] { return logText().count(kShownLine) > before || zavmo.state() == QProcess::NotRunning; }, kLimitMs)
        && zavmo.state() == QProcess::Running)
        return true;
    // Where a start that hangs waits, for the failure's report.
    if (zavmo.state() == QProcess::Running) {
        QFile wchan(QStringLiteral("/proc/%1/wchan").arg(zavmo.processId()));
        qWarning("zavmo %lld runs without its window; its main thread waits in %s", zavmo.processId(),
                 wchan.open(QIODevice::ReadOnly) ? wchan.readAll().constData() : "?");
    } else {
        qWarning("zavmo ended before its window showed: exit %d", zavmo.exitCode());
    }
    return false;
}

bool TestKillSafety::ctl(const QStringList &args, QByteArray *out)
{
    QProcess p;
    p.setProcessEnvironment(m_env);
    p.start(TestMachine::binDir() + QStringLiteral("/standin-ctl"), args);
    const bool ok = p.waitForFinished(kLimitMs) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (out)
        *out = p.readAllStandardOutput();
    return ok;
}

// The program is killed during start-up, while its quit step writes, or just
// after; the next start must find a whole file with the old or the new
// values, read it, and write it again on its own quit.
void TestKillSafety::settingsSurviveKilledProgram()
{
    const SettingsFile file(m_root);
    const auto flag = [&] { return m_random.bounded(2) ? QStringLiteral("true") : QStringLiteral("false"); };
    int sawOld = 0;
    int sawNew = 0;

    for (int round = 0; round < m_rounds; ++round) {
        // No update checks; keys left out get the quit step's defaults.
        Config old = {{QStringLiteral("UpdateHost"), kNowhere},
                      {QStringLiteral("RouterHostName"), kNowhere},
                      {QStringLiteral("InternetCheckHost"), kNowhere},
                      {QStringLiteral("AutoUpdate"), QStringLiteral("false")}};
        if (m_random.bounded(2))
            old.insert(QStringLiteral("MinimizeOnClose"), flag());
        if (m_random.bounded(2))
            old.insert(QStringLiteral("EnablePopup"), flag());
        if (m_random.bounded(2))
            old.insert(QStringLiteral("AutoStart"), flag());
        if (m_random.bounded(2))
            old.insert(QStringLiteral("WlanProfileName"), QStringLiteral("tamrix%1").arg(round, 4, 10, QLatin1Char('0')));
        Config written = old;
        for (const auto &[key, value] : kUserDefaults)
            if (!written.contains(key))
                written.insert(key, value);
        QVERIFY(old != written);
        file.write(old);

        // Most kills follow the quit broadcast, whose write lands within a
        // few milliseconds; the others hit start-up, which only reads.
        const bool duringQuit = m_random.bounded(4) != 0;
        const int delayUs = int(m_random.bounded(duringQuit ? 40000 : 400000));
        QProcess zavmo;
        if (duringQuit) {
            QVERIFY2(startShown(zavmo), qPrintable(QStringLiteral("round %1: exit %2 ").arg(round).arg(zavmo.exitCode())
                                                   + logText().right(2000)));
            QVERIFY(quitBroadcast());
        } else {
            zavmo.setProcessEnvironment(m_env);
            zavmo.setStandardOutputFile(QProcess::nullDevice());
            zavmo.start(TestMachine::binDir() + QStringLiteral("/zavmo"));
            QVERIFY(zavmo.waitForStarted(kLimitMs));
        }
        pause(delayUs);
        killNow(zavmo);

        const Config after = file.read();
        const QString where = QStringLiteral("round %1, %2 kill after %3 us: %4")
                                  .arg(round)
                                  .arg(duringQuit ? QStringLiteral("quit") : QStringLiteral("start-up"))
                                  .arg(delayUs)
                                  .arg(describe(after));
        QVERIFY2(!file.bytes().isEmpty(), qPrintable(where));
        QVERIFY2(after == old || after == written, qPrintable(where));
        if (!duringQuit)
            QVERIFY2(after == old, qPrintable(where));
        (after == old ? sawOld : sawNew)++;

        // The next start reads what survived, even past the killed
        // writer's lock, and writes it back whole.
        QProcess next;
        QVERIFY2(startShown(next), qPrintable(where + QStringLiteral(", next start: exit %1 ").arg(next.exitCode())
                                              + logText().right(2000)));
        QVERIFY(quitBroadcast());
        QVERIFY2(next.waitForFinished(kLimitMs), qPrintable(where));
        QCOMPARE(next.exitStatus(), QProcess::NormalExit);
        QCOMPARE(next.exitCode(), 0);
        QVERIFY2(file.read() == written, qPrintable(where + QStringLiteral(" -> ") + describe(file.read())));
    }
    qInfo("settings after the kill: %d as before, %d as written", sawOld, sawNew);
}

void TestKillSafety::cleanup()
{
    if (m_router.state() != QProcess::NotRunning) {
        m_router.terminate();
        if (!m_router.waitForFinished(5000))
            m_router.kill();
        m_router.waitForFinished(5000);
    }
}

bool TestKillSafety::quitAndWait(QProcess &zavmo)
{
    return quitBroadcast() && zavmo.waitForFinished(kLimitMs) && zavmo.exitStatus() == QProcess::NormalExit
           && zavmo.exitCode() == 0;
}

// The router simulator as a process of this machine, on the first free
// address of this process's block; it adds its factory-new WiFi to the world.
bool TestKillSafety::startRouter(const QString &fault)
{
    for (int i = 2; i < 6; ++i) {
        const QString address = SimAddress::blockPrefix() + QString::number(i);
        const QJsonObject config{{"address", address}, {"mac", kMac}, {"ssid", "tamrix_new"}};
        m_router.setProcessEnvironment(m_env);
        m_router.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_router.start(TestMachine::binDir() + QStringLiteral("/zavmo-routersim"),
                       {QStringLiteral("--router"), QString::fromUtf8(QJsonDocument(config).toJson(QJsonDocument::Compact)),
                        QStringLiteral("--fault"), fault});
        QByteArray out;
        const bool ready = m_router.waitForStarted(kLimitMs)
                           && QTest::qWaitFor(
                               [&] {
                                   out += m_router.readAllStandardOutput();
                                   return out.contains("\"ready\":true") || m_router.state() == QProcess::NotRunning;
                               },
                               20000)
                           && out.contains("\"ready\":true");
        if (ready) {
            m_routerAddress = address;
            return true;
        }
        m_router.kill();
        m_router.waitForFinished(5000);
    }
    return false;
}

bool TestKillSafety::xdotool(const QStringList &args, QByteArray *out) const
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished(2000);
        return false;
    }
    if (out)
        *out = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Without a window manager the window sits where Qt put it.
bool TestKillSafety::locateWindow(const QProcess &zavmo)
{
    QByteArray ids;
    if (!xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                  QString::number(zavmo.processId())},
                 &ids))
        return false;
    for (const QByteArray &id : ids.split('\n')) {
        QByteArray shell;
        if (id.trimmed().isEmpty()
            || !xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), QString::fromLatin1(id)}, &shell))
            continue;
        QMap<QByteArray, int> v;
        for (const QByteArray &kv : shell.split('\n')) {
            const int eq = kv.indexOf('=');
            if (eq > 0)
                v.insert(kv.left(eq), kv.mid(eq + 1).toInt());
        }
        const QRect r(v.value("X"), v.value("Y"), v.value("WIDTH"), v.value("HEIGHT"));
        if (r.width() >= 600 && r.height() >= 300) {
            m_window = r;
            return true;
        }
    }
    return false;
}

// A point of the popup (600 by 300), which the client area centres.
bool TestKillSafety::click(QPoint at) const
{
    const int x = m_window.x() + (m_window.width() - 600) / 2 + at.x();
    const int y = m_window.y() + (m_window.height() - 300) / 2 + at.y();
    return xdotool({QStringLiteral("mousemove"), QString::number(x), QString::number(y), QStringLiteral("click"),
                    QStringLiteral("1")});
}

// The router presence check writes the settings whenever the network
// changes while a popup is open. Each start is killed right after such a
// change and is the next one's predecessor: every start reads what the one
// before left, so a torn file would show as lost values in a later write.
void TestKillSafety::settingsSurviveKilledPresenceCheck()
{
    const SettingsFile file(m_root);
    LogWatch log(m_root + QStringLiteral("/Users/User/AppData/Local/Temp/zavmo.log"));
    // A wired adapter whose cable the test pulls and plugs: each time an
    // address change.
    QVERIFY(ctl({QStringLiteral("set"), QStringLiteral("adapters.wired"),
                 QStringLiteral(R"([{"name": "{0D2A7C41-5E93-4B8F-A16C-3F08E2D95B77}", "description": "Wired",)"
                                R"( "mac": "00AA11BB22CC", "plugged": true, "address": "127.0.0.60",)"
                                R"( "gateway": "127.0.0.1"}])")}));
    // A configured router that is nowhere: the start-up's router check
    // stays open as a popup. No value is a default, so a start that read
    // nothing would write something else.
    const Config old = {{QStringLiteral("UpdateHost"), kNowhere},
                        {QStringLiteral("RouterHostName"), kNowhere},
                        {QStringLiteral("InternetCheckHost"), kNowhere},
                        {QStringLiteral("AutoUpdate"), QStringLiteral("false")},
                        {QStringLiteral("MinimizeOnClose"), QStringLiteral("false")},
                        {QStringLiteral("EnablePopup"), QStringLiteral("true")},
                        {QStringLiteral("AutoStart"), QStringLiteral("true")},
                        {QStringLiteral("WlanProfileName"), QStringLiteral("tamrix0042")},
                        {QStringLiteral("RouterMac"), kMac},
                        {QStringLiteral("WifiPassword"), seal(kPassphrase)}};
    QVERIFY(!old.value(QStringLiteral("WifiPassword")).isEmpty());
    file.write(old);
    const Config state = exactly(old);

    bool plugged = true;
    int unseen = 0;
    for (int round = 0; round < m_rounds; ++round) {
        QProcess zavmo;
        QVERIFY2(startShown(zavmo), qPrintable(QStringLiteral("round %1: ").arg(round) + logText().right(2000)));
        // The first of two changes is written whole; the kill lands in the
        // write of the last.
        const int changes = 1 + int(m_random.bounded(2));
        const int delayUs = int(m_random.bounded(6000));
        for (int c = 0; c < changes; ++c) {
            // The window shows before the program watches the addresses: a
            // change it missed is made again.
            log.mark();
            for (int i = 0; i < 20 && !log.contains(QStringLiteral("onAddrChanged")); ++i) {
                plugged = !plugged;
                QVERIFY(ctl({QStringLiteral("cable"), plugged ? QStringLiteral("plug") : QStringLiteral("unplug")}));
                log.waitFor(QStringLiteral("onAddrChanged"), zavmo, 1000);
            }
            // Under a full machine a start now and then reports no change at
            // all; the warning tells whether the machine told it of any. Such
            // a round still kills, though not in a write. Most rounds must
            // see theirs.
            if (!log.contains(QStringLiteral("onAddrChanged"))) {
                qWarning("round %d: no address change seen; the machine notified the program %d times", round,
                         machineNotices(zavmo.processId()));
                ++unseen;
                break;
            }
        }
        pause(delayUs);
        killNow(zavmo);
        const QString where =
            QStringLiteral("round %1, kill %2 us after the address change: %3").arg(round).arg(delayUs).arg(describe(file.read()));
        QVERIFY2(!file.bytes().isEmpty(), qPrintable(where));
        QVERIFY2(fileIs(file.read(), state), qPrintable(where));
    }

    QProcess last;
    QVERIFY(startShown(last));
    QVERIFY(quitAndWait(last));
    QVERIFY2(fileIs(file.read(), state), qPrintable(describe(file.read())));
    QVERIFY2(unseen * 4 <= m_rounds, qPrintable(QStringLiteral("%1 of %2 rounds saw no address change").arg(unseen).arg(m_rounds)));
    qInfo("%d kills while the presence check wrote, %d rounds without an address change", m_rounds - unseen, unseen);
}

void TestKillSafety::settingsSurviveKilledSetup_data()
{
    QTest::addColumn<bool>("atRouterFound");
    // The welcome page's Next forgets the configured router at once.
    QTest::newRow("welcome page") << false;
    // The detection page stores the router it found and the name it gives
    // the router's WiFi.
    QTest::newRow("router found") << true;
}

// The set-up writes the settings as the person walks it; the program is
// killed within those writes, and the next start reads what is left.
void TestKillSafety::settingsSurviveKilledSetup()
{
    QFETCH(bool, atRouterFound);
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        QSKIP("xdotool is not installed (tools/install-deps.sh installs it)");
    const QPoint yesButton(245, 236);  // NewRouterConfirm yes
    const QPoint nextButton(485, 236); // RouterSetupWelcome next
    const SettingsFile file(m_root);
    LogWatch log(m_root + QStringLiteral("/Users/User/AppData/Local/Temp/zavmo.log"));
    QVERIFY(QDir().mkpath(m_root + QStringLiteral("/Users/Public")));
    WriteWatch writes(m_root + QStringLiteral("/Users/Public"));
    QVERIFY(writes.valid());

    // The router keeps its factory name: the renaming after the find never
    // gets an answer, so every round finds the same router.
    QVERIFY(ctl({QStringLiteral("set"), QStringLiteral("wlan"),
                 QStringLiteral(R"({"service": {"state": "running"}, "networks": [], "profiles": []})")}));
    QVERIFY2(startRouter(QStringLiteral(R"({"action": "SetWLANNoSecurity", "kind": "hang", "count": -1})")),
             "the router simulator did not start");

    const Config old = {{QStringLiteral("UpdateHost"), kNowhere},
                        {QStringLiteral("RouterHostName"), m_routerAddress + QStringLiteral(":5000")},
                        {QStringLiteral("InternetCheckHost"), kNowhere},
                        {QStringLiteral("AutoUpdate"), QStringLiteral("false")},
                        {QStringLiteral("MinimizeOnClose"), QStringLiteral("false")},
                        {QStringLiteral("EnablePopup"), QStringLiteral("true")},
                        {QStringLiteral("AutoStart"), QStringLiteral("false")},
                        {QStringLiteral("WlanProfileName"), QStringLiteral("tamrix0042")},
                        {QStringLiteral("RouterMac"), QString()},
                        {QStringLiteral("WifiPassword"), seal(kPassphrase)}};
    const Config before = exactly(old);
    Config forgotten = before;
    forgotten[QStringLiteral("WlanProfileName")] = QString();
    Config found = before;
    found[QStringLiteral("WlanProfileName")] = QStringLiteral("tamrix\\d{4}");
    found[QStringLiteral("RouterMac")] = kMac;
    const QList<Config> states = atRouterFound ? QList<Config>{forgotten, found} : QList<Config>{before, forgotten};

    const int rounds = qMax(2, m_rounds / 5);
    QList<int> seen(states.size(), 0);
    for (int round = 0; round < rounds; ++round) {
        file.write(old);
        QProcess zavmo;
        QVERIFY2(startShown(zavmo), qPrintable(QStringLiteral("round %1: ").arg(round) + logText().right(2000)));
        QVERIFY(QTest::qWaitFor([&] { return locateWindow(zavmo); }, 20000));
        const int delayUs = int(m_random.bounded(atRouterFound ? 8000 : 3000));
        log.mark();
        // The pages take input a moment after they show; the pauses before
        // the clicks are not waits for a result.
        if (atRouterFound) {
            // A click that came too early is lost: the pair is repeated
            // until the WLAN search runs.
            for (int i = 0; i < 8 && !log.contains(QStringLiteral("searchSsid result")); ++i) {
                QTest::qWait(300);
                QVERIFY(click(yesButton));
                QTest::qWait(300);
                QVERIFY(click(nextButton));
                log.waitFor(QStringLiteral("searchSsid result"), zavmo, 2000);
            }
            QVERIFY2(log.waitFor(QStringLiteral("LOCKDOWN"), zavmo),
                     qPrintable(QStringLiteral("round %1: the router was not found").arg(round)));
        } else {
            QTest::qWait(300);
            QVERIFY(click(yesButton));
            QTest::qWait(500);
            writes.mark();
            QVERIFY(click(nextButton));
            QVERIFY2(writes.waitForWrite(kLimitMs), qPrintable(QStringLiteral("round %1: nothing written").arg(round)));
        }
        pause(delayUs);
        killNow(zavmo);

        const Config after = file.read();
        const QString where = QStringLiteral("round %1, kill after %2 us: %3").arg(round).arg(delayUs).arg(describe(after));
        QVERIFY2(!file.bytes().isEmpty(), qPrintable(where));
        int state = -1;
        for (int i = 0; i < states.size() && state < 0; ++i)
            state = fileIs(after, states.at(i)) ? i : -1;
        QVERIFY2(state >= 0, qPrintable(where));
        ++seen[state];

        // The next start reads it; its own quit writes the router it read.
        // When its start-up check finds that router before the quit, it
        // takes the router's own state instead: the factory name, open.
        QProcess next;
        log.mark();
        QVERIFY2(startShown(next), qPrintable(where + QStringLiteral(", next start: ") + logText().right(2000)));
        QVERIFY2(quitAndWait(next), qPrintable(where));
        const Config again = file.read();
        const bool tookRouter = log.contains(QStringLiteral("discoverRouterSoap result: 0"))
                                && again.value(QStringLiteral("WlanProfileName")) == QLatin1String("tamrix_new")
                                && again.value(QStringLiteral("WifiPassword")).isEmpty();
        QVERIFY2(again.keys() == after.keys()
                     && again.value(QStringLiteral("RouterMac")) == after.value(QStringLiteral("RouterMac"))
                     && (tookRouter || unseal(again.value(QStringLiteral("WifiPassword"))) == kPassphrase),
                 qPrintable(where + QStringLiteral(" -> ") + describe(again)));
    }
    qInfo("after the kill: %d as before, %d as written", seen.at(0), seen.at(1));
}

// Writers of the world document are killed at random moments while others
// write and read; every read, in this process and in others, sees a whole
// document, and the lock of a killed writer does not stop the next one.
void TestKillSafety::worldSurvivesKilledWriters()
{
    const QString worldPath = m_root + QStringLiteral("/world.json");
    QVERIFY(ctl({QStringLiteral("set"), QStringLiteral("marker"), QStringLiteral("\"intact\"")}));
    // Documents of some size, so that a write takes more than one system call.
    const QString filler = QString(64 * 1024, QLatin1Char('x'));
    int reads = 0;

    const auto checkRead = [&](const QString &where) {
        QFile f(worldPath);
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(where));
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &error);
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(where + QLatin1Char(' ') + error.errorString()));
        QCOMPARE(doc.object().value(QStringLiteral("marker")).toString(), QStringLiteral("intact"));
        ++reads;
    };

    for (int round = 0; round < m_rounds; ++round) {
        const QString where = QStringLiteral("round %1").arg(round);
        QList<QProcess *> writers;
        QList<int> killAtUs;
        for (int w = 0; w < 4; ++w) {
            auto *p = new QProcess(this);
            p->setProcessEnvironment(m_env);
            p->setStandardOutputFile(QProcess::nullDevice());
            p->start(TestMachine::binDir() + QStringLiteral("/standin-ctl"),
                     {QStringLiteral("set"), QStringLiteral("filler.w%1").arg(w),
                      QStringLiteral("%1-%2").arg(filler).arg(round)});
            writers << p;
            // Half of the writers are killed, at a moment within their life.
            killAtUs << (w % 2 ? -1 : int(m_random.bounded(60000)));
        }
        QProcess reader;
        reader.setProcessEnvironment(m_env);
        reader.start(TestMachine::binDir() + QStringLiteral("/standin-ctl"),
                     {QStringLiteral("get"), QStringLiteral("marker")});

        QElapsedTimer clock;
        clock.start();
        bool anyRunning = true;
        while (anyRunning && clock.elapsed() < kLimitMs) {
            for (int w = 0; w < writers.size(); ++w)
                if (killAtUs[w] >= 0 && clock.nsecsElapsed() / 1000 >= killAtUs[w]) {
                    sigkill(*writers[w]);
                    killAtUs[w] = -1;
                }
            checkRead(where);
            if (QTest::currentTestFailed())
                return;
            anyRunning = false;
            for (QProcess *p : writers) {
                p->waitForFinished(0);
                anyRunning = anyRunning || p->state() != QProcess::NotRunning;
            }
        }
        QVERIFY2(!anyRunning, qPrintable(where + QStringLiteral(": a writer hangs")));
        QVERIFY(reader.waitForFinished(kLimitMs));
        QCOMPARE(reader.readAllStandardOutput().trimmed(), QByteArray("intact"));
        for (int w = 1; w < writers.size(); w += 2)
            QCOMPARE(writers[w]->exitCode(), 0);
        qDeleteAll(writers);
    }
    // The last writer gets the lock and its change lands whole.
    QVERIFY(ctl({QStringLiteral("set"), QStringLiteral("after"), QStringLiteral("1")}));
    QByteArray out;
    QVERIFY(ctl({QStringLiteral("get"), QStringLiteral("after")}, &out));
    QCOMPARE(out.trimmed(), QByteArray("1"));
    checkRead(QStringLiteral("at the end"));
    qInfo("%d reads of the world while writers were killed", reads);
}

QTEST_GUILESS_MAIN(TestKillSafety)
#include "tst_kill_safety.moc"
