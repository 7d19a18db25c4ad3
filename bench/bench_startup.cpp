// Start-up cost of zavmo beside a minimal Qt Widgets program that shows one
// window: time from process start to the window shown, and peak resident
// memory (VmHWM), each as the median of several runs and as a ratio.
//
//   bench_startup [RUNS]     (default 7; one warm-up run of each is not counted)
//   bench_startup --profile  (one zavmo start-up under perf, broken down)
//
// The log's time stamps have whole seconds, so the breakdown comes from a
// profile: perf samples the CPU time of one start-up (task-clock, one sample
// per 0.1 ms, stacks unwound from the call frame information) until the
// "shown" line, and each sample goes to the first phase, in the order of the
// table below, that one of its frames belongs to. Phases overlap in time
// (a form's images are decoded while the form loads), so the sample counts
// are CPU time per kind of work, not wall-clock spans.
//
// Both programs write a line right after show(); zavmo's is its log line,
// mirrored to stderr. Each zavmo run gets a fresh simulated machine whose
// host settings point at a closed loopback port.
#include "bench/BenchChild.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <signal.h>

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

// One run of a program until its "shown" line; false when it never came.
bool runOnce(const QString &program, Sample *sample)
{
    QTemporaryDir root;
    if (!root.isValid())
        return false;
    BenchChild::writeSettings(root.path());

    QProcess process;
    BenchChild::prepare(process, BenchChild::environment(root.path()));

    QElapsedTimer clock;
    clock.start();
    process.start(program, QStringList());
    const QByteArray err = BenchChild::readUntil(process, {kShownLine}, kLimitMs, 50);
    const bool shown = err.contains(kShownLine);
    sample->ms = clock.nsecsElapsed() / 1e6;
    if (shown) {
        QThread::msleep(kSettleMs);
        sample->peakKiB = BenchChild::statusKiB(process.processId(), "VmHWM:");
    } else {
        std::fprintf(stderr, "%s did not show its window:\n%s\n", qPrintable(program), err.constData());
    }
    process.kill();
    process.waitForFinished(kLimitMs);
    return shown && sample->peakKiB > 0;
}

struct Phase
{
    const char *name;
    std::vector<const char *> frames; // substrings of a frame's symbol or library
};

const std::vector<Phase> &phases()
{
    static const std::vector<Phase> table = {
        {"loading and relocating libraries", {"load_elf_binary", "_dl_start", "_dl_relocate_object", "_dl_lookup_symbol",
                                              "_dl_open", "_dl_map_object", "_dl_init", "(/usr/lib/x86_64-linux-gnu/ld-linux"}},
        {"images (decoding)", {"QImageReader::", "QPixmap::load", "png_", "(/usr/lib/x86_64-linux-gnu/libpng",
                               "(/usr/lib/x86_64-linux-gnu/libz.", "inflate"}},
        {"fonts", {"QFontDatabase", "QFontEngine", "QFontconfig", "(/usr/lib/x86_64-linux-gnu/libfontconfig",
                   "(/usr/lib/x86_64-linux-gnu/libfreetype", "(/usr/lib/x86_64-linux-gnu/libharfbuzz"}},
        {"language files", {"LanguageTexts", "QTranslator"}},
        {"style sheet", {"QStyleSheetStyle", "QCss", "StyleSheet"}},
        {"forms (main page, first popup)", {"QUiLoader", "QFormBuilder", "QAbstractFormBuilder", "AppUILoader",
                                            "QFormInternal"}},
        {"first paint", {"drawWidget", "sendPaintEvent", "QBackingStore", "QWidgetRepaintManager", "paintEvent"}},
    };
    return table;
}

// Phase of one sample's frames (innermost first); the table's size when none.
size_t phaseOf(const QList<QByteArray> &frames)
{
    const std::vector<Phase> &table = phases();
    for (size_t p = 0; p < table.size(); ++p)
        for (const QByteArray &f : frames)
            for (const char *needle : table[p].frames)
                if (f.contains(needle))
                    return p;
    return table.size();
}

int profile()
{
    QTemporaryDir root;
    if (!root.isValid())
        return 1;
    BenchChild::writeSettings(root.path());
    const QString data = root.filePath(QStringLiteral("perf.data"));
    const double msPerSample = 0.1;
    QProcess perf;
    BenchChild::prepare(perf, BenchChild::environment(root.path()));
    perf.start(QStringLiteral("perf"),
               {QStringLiteral("record"), QStringLiteral("-q"), QStringLiteral("-e"), QStringLiteral("task-clock"),
                QStringLiteral("-c"), QStringLiteral("100000"), QStringLiteral("--call-graph"),
                QStringLiteral("dwarf,16384"), QStringLiteral("-o"), data, QStringLiteral("--"),
                QCoreApplication::applicationDirPath() + QStringLiteral("/zavmo")});
    const QByteArray err = BenchChild::readUntil(perf, {kShownLine}, kLimitMs, 20);
    if (!err.contains(kShownLine)) {
        std::fprintf(stderr, "bench_startup: no profile (is perf usable?):\n%s\n", err.constData());
        return 1;
    }
    // perf ends its workload and writes the data on an interrupt.
    ::kill(pid_t(perf.processId()), SIGINT);
    if (!perf.waitForFinished(kLimitMs))
        return 1;

    QProcess script;
    script.start(QStringLiteral("perf"), {QStringLiteral("script"), QStringLiteral("-i"), data,
                                          QStringLiteral("-F"), QStringLiteral("comm,ip,sym,dso")});
    if (!script.waitForFinished(5 * kLimitMs) || script.exitCode() != 0)
        return 1;
    std::vector<double> samples(phases().size() + 1, 0);
    double total = 0;
    QList<QByteArray> frames;
    const QList<QByteArray> lines = script.readAllStandardOutput().split('\n');
    auto flush = [&] {
        if (!frames.isEmpty()) {
            samples[phaseOf(frames)] += 1;
            total += 1;
        }
        frames.clear();
    };
    bool inSample = false;
    for (const QByteArray &line : lines) {
        if (line.trimmed().isEmpty()) {
            flush();
            inSample = false;
        } else if (!inSample) {
            inSample = true; // the sample's header line
            frames.append(QByteArray("<sample>"));
        } else {
            frames.append(line.trimmed());
        }
    }
    flush();
    std::printf("one zavmo start-up under perf, CPU time until the window was shown (all threads):\n");
    for (size_t p = 0; p <= phases().size(); ++p)
        std::printf("  %-34s %7.1f ms %5.1f%%\n", p < phases().size() ? phases()[p].name : "everything else",
                    samples[p] * msPerSample, total > 0 ? 100 * samples[p] / total : 0.0);
    std::printf("  %-34s %7.1f ms\n", "total", total * msPerSample);
    return 0;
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
    if (argc > 1 && QByteArray(argv[1]) == "--profile")
        return profile();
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
