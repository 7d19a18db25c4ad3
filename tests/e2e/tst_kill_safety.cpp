// Processes of the simulated machine killed at random moments while they
// write: the settings file and the world document are always whole, either
// as they were or as the killed writer meant them.
//
// ZAVMO_KILL_ROUNDS sets the number of kills of each kind (default 40; a few
// hundred for a long local run), ZAVMO_KILL_SEED replays a run's moments.
#include "tests/support/TestMachine.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QtTest>

#include <chrono>
#include <thread>

#include <signal.h>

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
    void worldSurvivesKilledWriters();

private:
    QString logText() const;
    bool startShown(QProcess &zavmo);
    bool ctl(const QStringList &args, QByteArray *out = nullptr);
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
    return QTest::qWaitFor(
               [&] { return logText().count(kShownLine) > before || zavmo.state() == QProcess::NotRunning; },
               kLimitMs)
           && zavmo.state() == QProcess::Running;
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
