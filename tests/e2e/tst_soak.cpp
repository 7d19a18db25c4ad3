// A long run of normal operation under a compressed clock: the router is
// lost and found, the PC sleeps and wakes, the update server answers, fails
// and redirects. At the end the program still answers, and its memory,
// threads, files and log have grown with the events, not with the time.
//
// ZAVMO_SOAK_HOURS sets the simulated hours (default 2; tools/soak.sh runs a
// day), ZAVMO_TIME_SCALE the clock (default here 0.005: an hour in 18 s;
// the ping, limited to 30 s, must still fit in its scaled limit).
#include "tests/support/TestMachine.h"

#include "sim/lib/SimHttp.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QtTest>

namespace {

const QString kMac = QStringLiteral("A0B1C2D3E4F5");
const QString kSsid = QStringLiteral("tamrix0042");
const QString kVersion = QStringLiteral(ZAVMO_VERSION);
const int kLimitMs = 60000;
const qint64 kMinuteMs = 60 * 1000;

double timeScale()
{
    bool ok = false;
    const double v = qEnvironmentVariable("ZAVMO_TIME_SCALE").toDouble(&ok);
    return ok && v > 0 ? v : 0.005;
}

int soakHours()
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue("ZAVMO_SOAK_HOURS", &ok);
    return ok && v > 0 ? v : 2;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A figure of /proc/PID/status, such as VmRSS (kB) or Threads.
qint64 procStatus(qint64 pid, const QByteArray &field)
{
    for (const QByteArray &line : readFile(QStringLiteral("/proc/%1/status").arg(pid)).split('\n'))
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// The names of its threads, for a report.
QString threadNames(qint64 pid)
{
    QStringList names;
    const QString dir = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &tid : QDir(dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        names << QString::fromUtf8(readFile(dir + QLatin1Char('/') + tid + QStringLiteral("/comm")).trimmed());
    names.sort();
    return names.join(QLatin1Char(','));
}

// Where its open files lead, for a report.
QString fileTargets(qint64 pid)
{
    QStringList targets;
    const QString dir = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString &fd : QDir(dir).entryList(QDir::NoDotAndDotDot | QDir::AllEntries))
        targets << QFile::symLinkTarget(dir + QLatin1Char('/') + fd);
    targets.sort();
    return targets.join(QLatin1Char(','));
}

// What b has more than a, for a report.
QString added(const QString &a, const QString &b)
{
    QStringList more = b.split(QLatin1Char(','));
    for (const QString &item : a.split(QLatin1Char(',')))
        more.removeOne(item);
    return more.join(QLatin1Char(','));
}

int openFiles(qint64 pid)
{
    return int(QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

// The message of a log line, without its time, process and thread.
QString message(const QString &line)
{
    const int end = line.indexOf(QLatin1String("] "), line.indexOf(QLatin1String("][")));
    return end < 0 ? line : line.mid(end + 2).trimmed();
}

struct Figures
{
    qint64 rssKb = 0;
    qint64 threads = 0;
    int pooled = 0;
    int files = 0;
    int logLines = 0;
    QString threadNames;
    QString fdTargets;
};

class TestSoak : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void normalOperationForHours();

private:
    bool ctl(const QStringList &args);
    bool httpRule(const QJsonObject &rule);
    QStringList logLines() const
    {
        return QString::fromUtf8(readFile(m_log)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }
    QStringList lastLines(int n) const
    {
        const QStringList all = logLines();
        return all.mid(qMax(0, int(all.size()) - n));
    }
    int seen(const QString &text) const { return QString::fromUtf8(readFile(m_log)).count(text); }
    bool awaitMore(const QString &text, int before) const
    {
        return QTest::qWaitFor([&] { return seen(text) > before || m_zavmo.state() != QProcess::Running; },
                               kLimitMs)
               && seen(text) > before;
    }
    Figures figures() const
    {
        const qint64 pid = m_zavmo.processId();
        // Threads of a pool come and go with its load and expire when idle:
        // only the others count.
        const QString names = threadNames(pid);
        const int pooled = int(names.count(QLatin1String("(pooled)")));
        return {procStatus(pid, "VmRSS"), names.split(QLatin1Char(',')).size() - pooled, pooled,
                openFiles(pid), int(logLines().size()), names, fileTargets(pid)};
    }

    QString m_root;
    QString m_log;
    QProcessEnvironment m_env;
    QProcess m_zavmo;
    QProcess m_router;
    QProcess m_http;
};

void TestSoak::initTestCase()
{
    m_root = TestMachine::root();
    m_log = m_root + QStringLiteral("/Users/User/AppData/Local/Temp/zavmo.log");
    m_env = TestMachine::environment(m_root);
    m_env.insert(QStringLiteral("ZAVMO_TIME_SCALE"), QString::number(timeScale()));
}

void TestSoak::cleanupTestCase()
{
    if (m_zavmo.state() != QProcess::NotRunning) {
        m_zavmo.kill();
        m_zavmo.waitForFinished(5000);
    }
    TestMachine::stopProcesses({&m_router, &m_http});
}

bool TestSoak::ctl(const QStringList &args)
{
    QProcess p;
    p.setProcessEnvironment(m_env);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(TestMachine::binDir() + QStringLiteral("/standin-ctl"), args);
    return p.waitForFinished(kLimitMs) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool TestSoak::httpRule(const QJsonObject &rule)
{
    QStringList args = {QStringLiteral("ctl"), m_root + QStringLiteral("/.objects/httpsim.ctl"),
                        QStringLiteral("rule")};
    for (auto it = rule.begin(); it != rule.end(); ++it)
        args << it.key() + QLatin1Char('=') + it.value().toVariant().toString();
    QProcess p;
    p.setProcessEnvironment(m_env);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(TestMachine::binDir() + QStringLiteral("/zavmo-httpsim"), args);
    return p.waitForFinished(kLimitMs) && p.exitCode() == 0;
}

void TestSoak::normalOperationForHours()
{
    const double scale = timeScale();
    const int hours = soakHours();
    const auto realMs = [&](qint64 simulatedMs) { return qint64(double(simulatedMs) * scale); };

    // A PC already set up with its router, associated to the router's WiFi.
    {
        QFile world(m_root + QStringLiteral("/world.json"));
        QVERIFY(world.open(QIODevice::WriteOnly | QIODevice::Truncate));
        world.write("{\"windows\": {\"major\": 6, \"minor\": 1, \"build\": 7601}, \"user\": {\"admin\": true}, "
                    "\"wlan\": {\"service\": {\"state\": \"running\"}, \"radio\": true}}");
    }
    const QString prefix = SimAddress::blockPrefix();
    QVERIFY2(TestMachine::startSim(m_http, m_env, QStringLiteral("zavmo-httpsim"),
                      {QStringLiteral("--listen"), prefix + QStringLiteral("250:0"), QStringLiteral("--rule"),
                       QStringLiteral("{\"path\":\"*\",\"status\":404}")}),
             "the HTTP server did not start");
    const QRegularExpressionMatch listen =
        QRegularExpression(QStringLiteral("\"listen\":\\[\"([0-9.]+:[0-9]+)\"\\]"))
            .match(QString::fromUtf8(m_http.property("readyLine").toByteArray()));
    QVERIFY(listen.hasMatch());
    const QString manifest = kVersion + QStringLiteral(",zavmo_setup.exe,00000000000000000000000000000000");
    const QString manifestPath = QStringLiteral("/k7045/cn/update.txt");
    // The three answers of the update server, one per hour in turn.
    const QList<QJsonObject> updateAnswers = {
        {{"path", manifestPath}, {"contentType", "text/plain"}, {"body", manifest}},
        {{"path", manifestPath}, {"status", 500}},
        {{"path", manifestPath}, {"status", 302}, {"headers", QJsonObject{{"Location", "http://127.0.0.1:9/"}}}},
    };

    QString router;
    for (int i = 2; i < 6 && router.isEmpty(); ++i) {
        const QString address = prefix + QString::number(i);
        const QJsonObject config{{"address", address}, {"mac", kMac}, {"ssid", kSsid}};
        if (TestMachine::startSim(m_router, m_env, QStringLiteral("zavmo-routersim"),
                     {QStringLiteral("--router"),
                      QString::fromUtf8(QJsonDocument(config).toJson(QJsonDocument::Compact))}))
            router = address;
    }
    QVERIFY2(!router.isEmpty(), "the router simulator did not start");
    QVERIFY(ctl({QStringLiteral("wlan"), QStringLiteral("connect"), kSsid}));

    {
        QDir().mkpath(m_root + QStringLiteral("/Users/Public"));
        QSettings s(m_root + QStringLiteral("/Users/Public/TamrixConfig.ini"), QSettings::IniFormat);
        s.setValue(QStringLiteral("Config/RouterMac"), kMac);
        s.setValue(QStringLiteral("Config/WlanProfileName"), kSsid);
        s.setValue(QStringLiteral("Config/AutoUpdate"), true);
        s.setValue(QStringLiteral("Config/RouterHostName"), router + QStringLiteral(":5000"));
        s.setValue(QStringLiteral("Config/UpdateHost"), listen.captured(1));
        s.setValue(QStringLiteral("Config/InternetCheckHost"), listen.captured(1));
        s.sync();
        QCOMPARE(s.status(), QSettings::NoError);
    }

    m_zavmo.setProcessEnvironment(m_env);
    m_zavmo.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_zavmo.setStandardOutputFile(QProcess::nullDevice());
    m_zavmo.start(TestMachine::binDir() + QStringLiteral("/zavmo"), {});
    QVERIFY(m_zavmo.waitForStarted(10000));
    // The start-up check finds the router and normal operation begins.
    QVERIFY2(awaitMore(QStringLiteral("discoverRouterSoap result: 0"), 0), qPrintable(logLines().join('\n')));
    QVERIFY2(awaitMore(QStringLiteral("checking for update now..."), 1), qPrintable(logLines().join('\n')));

    QElapsedTimer clock;
    clock.start();
    // Let start-up settle for a simulated quarter of an hour before the
    // figures are taken.
    QVERIFY(QTest::qWaitFor([&] { return clock.elapsed() >= realMs(15 * kMinuteMs); }, kLimitMs));
    QCOMPARE(m_zavmo.state(), QProcess::Running);
    const Figures start = figures();
    clock.restart();

    // One event every simulated four minutes, each awaited in its effect.
    struct Step
    {
        QList<QStringList> commands;
        QString effect;
    };
    // The ping answers from the router's presence, the check runs on an
    // address change.
    const QList<Step> cycle = {
        {{{"hosts", "down", router}, {"wlan", "disconnect"}}, "onNetworkConnectionChanged popup prompt page"},
        {{{"hosts", "up", router}, {"wlan", "connect", kSsid}}, "onNetworkConnectionChanged close prompt page"},
        {{{"power", "suspend"}}, "onSleepNetworkConnectionChanged popup prompt page"},
        {{{"power", "resume"}}, "onWakeUpNetworkConnectionChanged close prompt page"},
        {{{"set", "adapters.wlan.address", "127.0.0.101"}}, "checkResult true"},
        {{{"set", "adapters.wlan.address", "127.0.0.100"}}, "checkResult true"},
    };
    const qint64 eventEveryMs = realMs(4 * kMinuteMs);
    const qint64 endMs = realMs(hours * 60 * kMinuteMs);
    int events = 0;
    int checks = seen(QStringLiteral("checking for update now..."));
    const int checksBefore = checks;
    int hourSeen = 0;
    while (clock.elapsed() < endMs) {
        const qint64 next = (events + 1) * eventEveryMs;
        QVERIFY(QTest::qWaitFor([&] { return clock.elapsed() >= next; }, kLimitMs));
        QVERIFY2(m_zavmo.state() == QProcess::Running, "the program ended");
        // Each hourly check meets the next of the server's answers.
        const int hour = int(clock.elapsed() / realMs(60 * kMinuteMs));
        if (hour > hourSeen) {
            hourSeen = hour;
            QVERIFY(httpRule(updateAnswers.at(hour % updateAnswers.size())));
        }
        const Step &step = cycle.at(events % cycle.size());
        const int before = seen(step.effect);
        for (const QStringList &command : step.commands)
            QVERIFY2(ctl(command), qPrintable(command.join(' ')));
        QVERIFY2(awaitMore(step.effect, before),
                 qPrintable(step.commands.last().join(' ') + " -> " + step.effect + '\n' + lastLines(40).join('\n')));
        ++events;
    }
    checks = seen(QStringLiteral("checking for update now...")) - checksBefore;

    // The window still answers: a second start finds it and hands over.
    {
        QProcess second;
        second.setProcessEnvironment(m_env);
        second.setStandardOutputFile(QProcess::nullDevice());
        second.start(TestMachine::binDir() + QStringLiteral("/zavmo"), {});
        QVERIFY(second.waitForFinished(kLimitMs));
        QCOMPARE(second.exitCode(), 0);
    }
    QCOMPARE(m_zavmo.state(), QProcess::Running);
    const Figures end = figures();

    const QStringList lines = logLines().mid(start.logLines);
    QMap<QString, int> byMessage;
    for (const QString &line : lines)
        byMessage[message(line)]++;
    QString mostFrequent;
    for (auto it = byMessage.cbegin(); it != byMessage.cend(); ++it)
        if (mostFrequent.isEmpty() || it.value() > byMessage.value(mostFrequent))
            mostFrequent = it.key();
    qInfo("soak: %d simulated hours, %d events, %d update checks; RSS %lld -> %lld kB, threads %lld -> %lld, "
          "files %d -> %d, log %d lines (%lld bytes), most frequent %d x \"%s\"",
          hours, events, checks, start.rssKb, end.rssKb, start.threads, end.threads, start.files, end.files,
          int(lines.size()), qint64(readFile(m_log).size()), byMessage.value(mostFrequent), qPrintable(mostFrequent));

    // Every hour's check ran, and no more than the hours and resumes explain.
    QVERIFY2(checks >= hours - 1 && checks <= hours + 1, qPrintable(QString::number(checks)));
    // The log follows the events: a handful of lines each, and no line
    // repeated with the ticks of a timer.
    QVERIFY2(lines.size() <= 12 * (events + checks) + 20, qPrintable(QString::number(lines.size())));
    QVERIFY2(byMessage.value(mostFrequent) <= events + checks + 10, qPrintable(mostFrequent));
    // Nothing left behind: no thread, file, socket or child per event, and
    // memory within a small bound of the start.
    // A pool thread holds its own event descriptor.
    QVERIFY2(end.files <= start.files + qMax(0, end.pooled - start.pooled), qPrintable(added(start.fdTargets, end.fdTargets)));
    QVERIFY2(end.threads <= start.threads, qPrintable(added(start.threadNames, end.threadNames)));
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The address sanitizer holds freed memory back (its quarantine) and the
    // thread sanitizer's shadow and history grow with every access, so the
    // resident size says nothing there; the leak check at exit does.
#else
    QVERIFY2(end.rssKb <= start.rssKb + 6 * 1024, qPrintable(QString::number(end.rssKb)));
#endif

    // A clean quit at the end.
    QVERIFY(QTest::qWaitFor([&] { return ctl({QStringLiteral("quit")}); }, kLimitMs));
    QVERIFY(m_zavmo.waitForFinished(kLimitMs));
    QCOMPARE(m_zavmo.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_zavmo.exitCode(), 0);
}

} // namespace

QTEST_GUILESS_MAIN(TestSoak)
#include "tst_soak.moc"
