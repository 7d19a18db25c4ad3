// Start-up cost of zavmo beside a minimal Qt Widgets program that shows one
// window: time from process start to the window shown, and peak resident
// memory (VmHWM), each as the median of several runs and as a ratio.
//
//   bench_startup [RUNS]     (default 7; one warm-up run of each is not counted)
//
// Both programs write a line right after show(); zavmo's is its log line,
// mirrored to stderr. Each zavmo run gets a fresh simulated machine whose
// host settings point at a closed loopback port.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const QByteArray kShownLine = "main window shown";
const int kLimitMs = 60000;
// Lets the first paint and the event loop's start count towards the peak.
const int kSettleMs = 500;

struct Sample
{
    double ms = 0;
    double peakKiB = 0;
};

double vmHwmKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble();
    }
    return 0;
}

QProcessEnvironment environmentFor(const QString &root)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString bin = QCoreApplication::applicationDirPath();
    env.insert(QStringLiteral("ZAVMO_STANDIN_ROOT"), root);
    env.insert(QStringLiteral("ZAVMO_DEBUG_STDERR"), QStringLiteral("1"));
    env.insert(QStringLiteral("PATH"), bin + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")) && !env.contains(QStringLiteral("DISPLAY")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

void writeSettings(const QString &root)
{
    const QString path = root + QStringLiteral("/Users/Public/TamrixConfig.ini");
    QDir().mkpath(QFileInfo(path).path());
    QSettings s(path, QSettings::IniFormat);
    const QString nowhere = QStringLiteral("127.0.0.1:9");
    s.setValue(QStringLiteral("Config/UpdateHost"), nowhere);
    s.setValue(QStringLiteral("Config/RouterHostName"), nowhere);
    s.setValue(QStringLiteral("Config/InternetCheckHost"), nowhere);
    s.setValue(QStringLiteral("Config/AutoUpdate"), false);
}

// One run of a program until its "shown" line; false when it never came.
bool runOnce(const QString &program, Sample *sample)
{
    QTemporaryDir root;
    if (!root.isValid())
        return false;
    writeSettings(root.path());

    QProcess process;
    process.setProcessEnvironment(environmentFor(root.path()));
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setReadChannel(QProcess::StandardError);

    QElapsedTimer clock;
    clock.start();
    process.start(program, QStringList());
    QByteArray err;
    bool shown = false;
    while (!shown && clock.elapsed() < kLimitMs && process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(50);
        err += process.readAllStandardError();
        shown = err.contains(kShownLine);
    }
    sample->ms = clock.nsecsElapsed() / 1e6;
    if (shown) {
        QThread::msleep(kSettleMs);
        sample->peakKiB = vmHwmKiB(process.processId());
    } else {
        std::fprintf(stderr, "%s did not show its window:\n%s\n", qPrintable(program), err.constData());
    }
    process.kill();
    process.waitForFinished(kLimitMs);
    return shown && sample->peakKiB > 0;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 7;
    const QString bin = QCoreApplication::applicationDirPath();
    const QString programs[2] = {bin + QStringLiteral("/zavmo"), bin + QStringLiteral("/bench_minimal_window")};

    std::vector<double> ms[2], peak[2];
    Sample sample;
    for (const QString &program : programs) {
        if (!runOnce(program, &sample))
            return 1;
    }
    // Alternating, so that a drift of the machine hits both alike.
    for (int i = 0; i < runs; ++i) {
        for (int p = 0; p < 2; ++p) {
            if (!runOnce(programs[p], &sample))
                return 1;
            ms[p].push_back(sample.ms);
            peak[p].push_back(sample.peakKiB);
            std::printf("run %d %-22s %8.1f ms %8.1f MiB\n", i + 1,
                        p == 0 ? "zavmo" : "minimal Qt window", sample.ms, sample.peakKiB / 1024);
        }
    }

    const double ms0 = median(ms[0]), ms1 = median(ms[1]);
    const double pk0 = median(peak[0]), pk1 = median(peak[1]);
    std::printf("\nmedian of %d runs       zavmo   minimal   ratio\n", runs);
    std::printf("start to window shown  %7.1f ms %7.1f ms %7.2f\n", ms0, ms1, ms0 / ms1);
    std::printf("peak memory (VmHWM)    %7.1f MiB %6.1f MiB %6.2f\n", pk0 / 1024, pk1 / 1024, pk0 / pk1);
    return 0;
}
