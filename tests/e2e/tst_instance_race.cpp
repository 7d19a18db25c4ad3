// Several starts of the program at the same moment on one machine: exactly
// one instance stays, every other one brings it forward and ends.
#include "tests/support/TestMachine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

const int kLimitMs = 120000;
const int kActivateMessage = 0x590;
const QString kShownLine = QStringLiteral("main window shown");

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The empty piece after the last newline parses to an empty object. Its kind is '', so it is left
// out for any real kind.
QList<QJsonObject> journal(const QString &root, const QString &kind)
{
    QList<QJsonObject> out;
    for (const QByteArray &line : readFile(root + QStringLiteral("/journal.jsonl")).split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.value(QStringLiteral("kind")).toString() == kind)
            out.append(o);
    }
    return out;
}

// For each start that neither ended nor showed its window: its last log line,
// where each of its threads sleeps in the kernel, and, when a debugger can
// attach, the stacks of its threads. Only built when the wait failed.
QString stuckReport(const std::vector<std::unique_ptr<QProcess>> &runs, const QString &log)
{
    // Captures the first bracketed number, the process id; the second bracket must be there but is
    // not used. A line that begins "x[ 4711][ 4712]" gives 4711.
    static const QRegularExpression head(QStringLiteral("^\\S+\\[\\s*(\\d+)\\]\\[\\s*\\d+\\]"));
    QMap<qint64, QString> last;
    QSet<qint64> shownBy;
    for (const QString &line : log.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = head.match(line);
        if (!m.hasMatch())
            continue;
        const qint64 pid = m.captured(1).toLongLong();
        // Later lines replace earlier ones, which leaves the last line of each process.
        last[pid] = line;
        if (line.endsWith(kShownLine))
            shownBy.insert(pid);
    }
    const QString gdb = QStandardPaths::findExecutable(QStringLiteral("gdb"));
    QString out;
    for (const auto &run : runs) {
        const qint64 pid = run->processId();
        if (run->state() == QProcess::NotRunning || shownBy.contains(pid))
            continue;
        out += QStringLiteral("\n== stuck pid %1, last log line: %2\n").arg(pid).arg(last.value(pid, QStringLiteral("(none)")));
        const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
        // Linux lists each thread as a folder here; comm holds its name and wchan the kernel
        // function it sleeps in.
        for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            out += QStringLiteral("  thread %1 %2 waits in %3\n")
                       .arg(tid, QString::fromUtf8(readFile(tasks.filePath(tid + QStringLiteral("/comm")))).trimmed(),
                            QString::fromUtf8(readFile(tasks.filePath(tid + QStringLiteral("/wchan")))));
        }
        if (gdb.isEmpty())
            continue;
        QProcess trace;
        trace.setProcessChannelMode(QProcess::MergedChannels);
        trace.start(gdb, {QStringLiteral("-p"), QString::number(pid), QStringLiteral("-batch"), QStringLiteral("-ex"),
                          QStringLiteral("thread apply all bt")});
        // The limit applies to each process, so a debugger that hangs costs one stack trace and
        // not the whole report.
        if (trace.waitForFinished(30000))
            out += QString::fromUtf8(trace.readAll());
        else
            trace.kill();
    }
    return out;
}

} // namespace

class TestInstanceRace : public QObject
{
    Q_OBJECT
private slots:
    void oneStaysOfSimultaneousStarts_data();
    void oneStaysOfSimultaneousStarts();
};

void TestInstanceRace::oneStaysOfSimultaneousStarts_data()
{
    QTest::addColumn<int>("starts");
    QTest::newRow("two") << 2;
    QTest::newRow("eight") << 8;
}

// Prepares one machine, starts the program several times on it, and waits until each start has
// decided to stay or to end. Then it checks that split, the messages sent to the survivor, and a
// normal end for all. With eight starts, one window is shown, seven processes end, and seven
// messages are posted.
void TestInstanceRace::oneStaysOfSimultaneousStarts()
{
    QFETCH(int, starts);
    const QString root = TestMachine::newRoot(QStringLiteral("race%1").arg(starts));
    const QString settings = root + QStringLiteral("/Users/Public/TamrixConfig.ini");
    const QString logPath = root + QStringLiteral("/Users/User/AppData/Local/Temp/zavmo.log");
    QDir().mkpath(QFileInfo(settings).path());
    {
        // Every host the program could contact is a closed loopback port.
        QSettings s(settings, QSettings::IniFormat);
        for (const char *key : {"UpdateHost", "RouterHostName", "InternetCheckHost"})
            s.setValue(QStringLiteral("Config/") + QLatin1String(key), QStringLiteral("127.0.0.1:9"));
        // The end of this scope destroys the QSettings, which writes the file before the program
        // is started.
        s.setValue(QStringLiteral("Config/AutoUpdate"), false);
    }
    {
        // A slow desktop widens the moment between one start's look for an
        // earlier instance and its own mark.
        QFile world(root + QStringLiteral("/world.json"));
        QVERIFY(world.open(QIODevice::WriteOnly));
        // The file is closed, and so written out, at the end of this scope, before the first
        // start.
        world.write(R"({"desktop": {"enumDelayMs": 40}})");
    }
    const QProcessEnvironment env = TestMachine::environment(root);
    // The starts share one log, so this counts the windows of all of them together. It reads the
    // file anew on each call.
    auto shown = [&] { return QString::fromUtf8(readFile(logPath)).count(kShownLine); };

    // Started one right after the other, a few milliseconds apart at most.
    std::vector<std::unique_ptr<QProcess>> runs;
    // All preparation is done in this loop, so that the next one consists of nothing but starts
    // and keeps them close together.
    for (int i = 0; i < starts; ++i) {
        runs.push_back(std::make_unique<QProcess>());
        runs.back()->setProcessEnvironment(env);
        runs.back()->setStandardOutputFile(QProcess::nullDevice());
        runs.back()->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }
    for (auto &run : runs)
        run->start(TestMachine::binDir() + QStringLiteral("/zavmo"), QStringList());
    // A loop of its own: waiting right after each start would spread the starts out.
    for (auto &run : runs)
        QVERIFY(run->waitForStarted(kLimitMs));

    auto ended = [&] {
        int n = 0;
        for (auto &run : runs)
            n += run->state() == QProcess::NotRunning ? 1 : 0;
        return n;
    };
    // Every start either showed its window or ended.
    if (!QTest::qWaitFor([&] { return ended() + shown() >= starts; }, kLimitMs)) {
        // Built before the processes are killed, because it reads their entries in /proc and may
        // attach a debugger to them.
        const QString report = stuckReport(runs, QString::fromUtf8(readFile(logPath)));
        for (auto &run : runs) {
            run->kill();
            run->waitForFinished(kLimitMs);
        }
        QFAIL(qPrintable(QStringLiteral("not every start ended or showed its window:") + report));
    }
    // The wait above looks only at the sum. Two windows and six ended processes would also make
    // eight, so the two numbers are checked apart.
    QCOMPARE(shown(), 1);
    QCOMPARE(ended(), starts - 1);

    qint64 survivor = 0;
    for (auto &run : runs) {
        if (run->state() != QProcess::NotRunning) {
            survivor = run->processId();
            continue;
        }
        // Those that gave way must have ended on their own, with code 0, and not by a crash.
        QCOMPARE(run->exitStatus(), QProcess::NormalExit);
        QCOMPARE(run->exitCode(), 0);
    }
    QVERIFY(survivor != 0);

    // Each of the others asked the one that stayed to come forward.
    QList<QJsonObject> asks;
    for (const QJsonObject &post : journal(root, QStringLiteral("message.post"))) {
        if (post.value(QStringLiteral("message")).toInt() == kActivateMessage)
            asks.append(post);
    }
    QCOMPARE(asks.size(), starts - 1);
    for (const QJsonObject &ask : asks) {
        // The message must go to the process that stayed; one posted to another start that was
        // itself about to end would be lost.
        QCOMPARE(ask.value(QStringLiteral("to")).toInteger(), survivor);
        QVERIFY(ask.value(QStringLiteral("ok")).toBool());
    }
    // A journaled post does not show that the receiver has handled it yet, so its log lines are
    // waited for.
    QVERIFY(QTest::qWaitFor(
        [&] { return QString::fromUtf8(readFile(logPath)).count(QStringLiteral("] WM_USER success")) == starts - 1; },
        kLimitMs));

    QProcess ctl;
    ctl.setProcessEnvironment(env);
    ctl.start(TestMachine::binDir() + QStringLiteral("/standin-ctl"), {QStringLiteral("quit")});
    QVERIFY(ctl.waitForFinished(kLimitMs));
    QCOMPARE(ctl.exitCode(), 0);
    for (auto &run : runs) {
        // waitForFinished returns false for a process that has already ended, so the state is
        // asked first.
        QVERIFY(run->state() == QProcess::NotRunning || run->waitForFinished(kLimitMs));
        QCOMPARE(run->exitStatus(), QProcess::NormalExit);
        QCOMPARE(run->exitCode(), 0);
    }
}

QTEST_GUILESS_MAIN(TestInstanceRace)
#include "tst_instance_race.moc"
