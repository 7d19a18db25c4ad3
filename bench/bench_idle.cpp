// Idle cost of zavmo in normal operation: the configured router found on the
// gateway, the main frame shown, the traffic and link timers running.
//   bench_idle [SECONDS]   (default 60)
//
// First run: CPU time (user + system) of the process over SECONDS of real
// time, as a share of one core, and how often its threads were switched in
// (each wake-up of an idle thread is one). Second run, under the time seam at 1/100:
// resident memory (VmRSS) once the router was found and again after one
// simulated hour (36 s of real time). Each run gets a fresh simulated
// machine; the router simulator runs in this process on a loopback address.
#include "bench/BenchChild.h"
#include "bench/BenchSim.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPair>
#include <QProcess>

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace {

const QByteArray kFoundLine = "discoverRouterSoap result: 0";
const QByteArray kShownLine = "main window shown";
const int kLimitMs = 60000;
// Lets the popup close and the main frame's first ticks pass before measuring.
const int kSettleMs = 3000;

struct Proc
{
    QTemporaryDir root;
    QProcess process;
};

bool prepare(const QString &root, const QString &router, const QString &mac)
{
    BenchChild::writeSettings(root, {{QStringLiteral("Config/RouterHostName"), router + QStringLiteral(":5000")},
                                     {QStringLiteral("Config/RouterMac"), mac}});
    const QJsonObject wired{{QStringLiteral("address"), QStringLiteral("127.0.0.101")},
                            {QStringLiteral("gateway"), router}};
    const QJsonObject world{
        {QStringLiteral("user"), QJsonObject{{QStringLiteral("admin"), true}}},
        {QStringLiteral("adapters"), QJsonObject{{QStringLiteral("wired"), QJsonArray{wired}}}}};
    QFile f(root + QStringLiteral("/world.json"));
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    return f.write(QJsonDocument(world).toJson()) > 0;
}

// Lets the time pass while reading the log mirror away, so that a full pipe
// never stalls the process being measured.
void drainFor(Proc &p, qint64 ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms && p.process.state() == QProcess::Running) {
        p.process.waitForReadyRead(int(std::min<qint64>(100, ms - clock.elapsed()) + 1));
        p.process.readAllStandardError();
    }
}

// Starts zavmo and waits until the router was found and the window shown.
bool start(Proc &p, const QString &router, const QString &mac, const QString &timeScale)
{
    if (!p.root.isValid() || !prepare(p.root.path(), router, mac))
        return false;
    QProcessEnvironment env = BenchChild::environment(p.root.path());
    if (!timeScale.isEmpty())
        env.insert(QStringLiteral("ZAVMO_TIME_SCALE"), timeScale);
    BenchChild::prepare(p.process, env);
    p.process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/zavmo"), QStringList());
    const QByteArray err = BenchChild::readUntil(p.process, {kShownLine, kFoundLine}, kLimitMs, 50);
    if (!err.contains(kShownLine) || !err.contains(kFoundLine)) {
        std::fprintf(stderr, "bench_idle: zavmo did not find the router:\n%s\n", err.constData());
        return false;
    }
    drainFor(p, kSettleMs);
    return p.process.state() == QProcess::Running;
}

void stop(Proc &p)
{
    p.process.kill();
    p.process.waitForFinished(kLimitMs);
}

// User + system CPU time of the process in seconds; negative when unknown.
double cpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // The fields after the command name, which may hold blanks.
    const QList<QByteArray> f = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (f.size() < 13)
        return -1;
    return (f.at(11).toDouble() + f.at(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

// What each live thread of the process ran (nanoseconds, from its scheduler
// statistics, finer than the tick counts above) and how often it was
// switched in, by thread id.
struct ThreadTotals
{
    QHash<QString, QPair<double, double>> byThread;
    bool valid() const { return !byThread.isEmpty(); }
};

ThreadTotals threadTotals(qint64 pid)
{
    ThreadTotals t;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile sched(tasks + QLatin1Char('/') + tid + QStringLiteral("/schedstat"));
        if (!sched.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> f = sched.readAll().trimmed().split(' ');
        if (f.size() >= 3)
            t.byThread.insert(tid, {f.at(0).toDouble(), f.at(2).toDouble()});
    }
    return t;
}

// What the threads alive at the end did since the start (a thread that
// ended meanwhile drops out).
QPair<double, double> threadDelta(const ThreadTotals &before, const ThreadTotals &after)
{
    QPair<double, double> d{0, 0};
    for (auto it = after.byThread.cbegin(); it != after.byThread.cend(); ++it) {
        const QPair<double, double> was = before.byThread.value(it.key(), {0, 0});
        d.first += it.value().first - was.first;
        d.second += it.value().second - was.second;
    }
    return d;
}

} // namespace

int main(int argc, char **argv)
{
    SimBench bench("bench_idle", argc, argv, 60);
    if (bench.router.isEmpty())
        return 1;
    const int seconds = bench.count;
    const QString &router = bench.router;
    const QString mac = bench.mac();

    double share = 0;
    {
        Proc p;
        if (!start(p, router, mac, QString()))
            return 1;
        const qint64 pid = p.process.processId();
        const double before = cpuSeconds(pid);
        const ThreadTotals threadsBefore = threadTotals(pid);
        QElapsedTimer wall;
        wall.start();
        drainFor(p, seconds * 1000LL);
        const double after = cpuSeconds(pid);
        const ThreadTotals threadsAfter = threadTotals(pid);
        const double elapsed = wall.nsecsElapsed() / 1e9;
        stop(p);
        if (before < 0 || after < 0)
            return 1;
        share = 100.0 * (after - before) / elapsed;
        std::printf("CPU over %.1f s idle: %.3f s, %.3f%% of one core (goal below 0.5%%: %s)\n", elapsed,
                    after - before, share, share < 0.5 ? "met" : "missed");
        if (threadsBefore.valid() && threadsAfter.valid()) {
            const QPair<double, double> d = threadDelta(threadsBefore, threadsAfter);
            std::printf("  its threads: %.1f ms of CPU, %.3f%% of one core; %.1f wake-ups a second\n", d.first / 1e6,
                        100.0 * d.first / 1e9 / elapsed, d.second / elapsed);
        }
    }
    {
        Proc p;
        if (!start(p, router, mac, QStringLiteral("0.01")))
            return 1;
        const qint64 pid = p.process.processId();
        const double first = BenchChild::statusKiB(pid, "VmRSS:");
        drainFor(p, 36000);
        const double last = BenchChild::statusKiB(pid, "VmRSS:");
        stop(p);
        if (first < 0 || last < 0)
            return 1;
        const double growth = (last - first) / 1024;
        std::printf("resident memory over one simulated hour: %.1f MiB -> %.1f MiB, %+.2f MiB "
                    "(goal at most +1 MiB: %s)\n",
                    first / 1024, last / 1024, growth, growth <= 1 ? "met" : "missed");
    }
    return 0;
}
