// Self-update against servers that misbehave: bodies too large to hold, in
// the manifest and the installer, bodies that drip or stall, texts too long
// for a log line, checks while the question is open, and a process killed
// while it downloads or saves the installer.
#include "tests/app/CoreFixture.h"

#include "tests/support/UpdateServerKit.h"

#include <standin/wintrust.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QMessageBox>
#include <QProcess>
#include <QRandomGenerator>
#include <QTimer>
#include <QtTest>

#include <cstdio>

namespace {

// The server folder in the manifest and installer paths; outsideTextCut() also puts a wildcard
// behind it.
const QString kFolder = QStringLiteral("/k7045/cn/");
const QString kManifestPath = QStringLiteral("/k7045/cn/update.txt");
const QString kSetupName = QStringLiteral("zavmo_setup_1.0.170.20.exe");
const QString kSetupPath = kFolder + kSetupName;
// Milliseconds. The child process runs its own wait with the same bound, so a hung child ends by
// itself too.
const int kBound = 60000;
const char kChildEnv[] = "TST_UPDATE_CHILD";

#if defined(__SANITIZE_ADDRESS__)
// Freed pieces stay resident in the sanitizer's quarantine (256 MiB).
const qint64 kMemorySlack = 320ll << 20;
#else
// A quarter of the 268435456 bytes an installer may have, so a download that gathered its body in
// memory up to that limit would go over.
const qint64 kMemorySlack = 64ll << 20;
#endif

// Lower-case hex, 32 characters, the form the manifest lines here carry.
QString md5Of(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// Where an accepted installer is expected. The kill test removes this file between runs and
// compares its size with the served one.
QString savedPath()
{
    return standin::tempPath() + QStringLiteral("/zavmo_update_setup.exe");
}

// A field of /proc/self/status in bytes.
qint64 procStatusBytes(const char *field)
{
    // The field is given with its colon: for "VmRSS:" the rest of the line trims to something like
    // "51200 kB", whose first word times 1024 gives 52428800. Without the colon the first word
    // would be no number and the result 0. An absent file or field gives -1.
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    // Read in one go, because files under /proc report a size of 0 and an end-of-file test based
    // on size would stop before the first line.
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

// Starts a new peak of the resident size from here.
bool resetPeakMemory()
{
    // Writing 5 sets VmHWM back to the current resident size. Without it a peak left by an earlier
    // row would be counted against the next one.
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

// Every file under the temporary folder with its size.
QMap<QString, qint64> tempFiles()
{
    // Keys are bare file names without their folder. Hidden and system files are included, so a
    // partial download can't escape the checks by its attributes.
    QMap<QString, qint64> out;
    QDirIterator it(standin::tempPath(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        out.insert(it.fileInfo().fileName(), it.fileInfo().size());
    }
    return out;
}

// A file the platform would start as a program.
bool launchable(const QString &name)
{
    // Decided by the suffix alone, in either case. A partial download under another suffix may
    // therefore stay behind after a kill.
    return name.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive);
}

} // namespace

// Qt Test calls the private slots: initTestCase() once, then init() before each data row of each
// test. The rows run in one process against one server and one log capture, so init() has to clear
// what the row before left behind.
class TestUpdateBounds : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void oversizedBody_data();
    void oversizedBody();
    void slowServer_data();
    void slowServer();
    void outsideTextCut_data();
    void outsideTextCut();
    void noCheckWhileAsking();
    void killedWhileDownloadingOrSaving();

private:
    Plovane &app() { return *Plovane::instance(); }
    void addRule(QJsonObject rule);
    void checkTempFolderClean();
    void checkLogBounded();

    // Started once in initTestCase(). Its rules and counted requests last until the next init(),
    // so a test with two checks sees the requests of both.
    UpdateServer m_server;
    AppLogCapture m_log;
};

// These settings are made once and init() doesn't repeat them, so a test that changed one would
// change it for the tests after it.
void TestUpdateBounds::initTestCase()
{
    QVERIFY(m_server.start());
    QVERIFY(standin::World::set(QStringLiteral("elevation.answer"), QStringLiteral("accept")));
    QVERIFY(standin::World::set(QStringLiteral("user.admin"), true));
    QVERIFY(standin::World::set(QStringLiteral("windows.major"), 6));
}

void TestUpdateBounds::init()
{
    m_server.http.clearRules();
    m_server.http.clearRequests();
    // removeRecursively() deletes the folder itself as well, hence the mkpath() after it. Files
    // from a failed row would otherwise fail the next row's check for an empty folder.
    QDir(standin::tempPath()).removeRecursively();
    QVERIFY(QDir().mkpath(standin::tempPath()));
    standin::clearJournal();
    m_log.clear();
}

// The tests count on a newer rule winning over an older one for the same path: slowServer()
// replaces a manifest this way, and outsideTextCut() lays the manifest over a wildcard. A failed
// QVERIFY leaves only this helper; the caller runs on with the failure recorded.
void TestUpdateBounds::addRule(QJsonObject rule)
{
    QVERIFY(m_server.http.addRule(rule) > 0);
}

void TestUpdateBounds::checkTempFolderClean()
{
    QCOMPARE(tempFiles(), (QMap<QString, qint64>()));
}

// Holds for each line captured since init(), not just the refusal. The failure message is cut as
// well, since the line it reports may be megabytes long.
void TestUpdateBounds::checkLogBounded()
{
    for (const QString &line : m_log.lines())
        QVERIFY2(line.size() < 600, qPrintable(line.left(600)));
}

void TestUpdateBounds::oversizedBody_data()
{
    QTest::addColumn<bool>("installer");
    QTest::addColumn<double>("length"); // -1: without end
    QTest::addColumn<bool>("announced");
    QTest::addColumn<QString>("refusal");

    const double mb300 = 300e6;
    const double gb15 = 1.5e9;
    // clang-format off
    QTest::newRow("manifest without end")
        << false << -1.0 << false << "checking update.txt refused, more than 65536 bytes";
    QTest::newRow("300 MB manifest, length announced")
        << false << mb300 << true << "checking update.txt refused, announced 300000017 bytes, more than 65536";
    // With no length announced, the limit can only be noticed by counting what arrives, so the
    // expected text names no total.
    QTest::newRow("300 MB manifest, length not announced")
        << false << mb300 << false << "checking update.txt refused, more than 65536 bytes";
    // The installer rule has no body before its stream, so the announced length is the plain
    // 1500000000.
    QTest::newRow("1.5 GB installer, length announced")
        << true << gb15 << true << "update file refused, announced 1500000000 bytes, more than 268435456";
    QTest::newRow("1.5 GB installer, length not announced")
        << true << gb15 << false << "update file refused, more than 268435456 bytes";
    // clang-format on
}

// Runs one check against an endless or huge body and expects the right refusal, little memory
// growth, short log lines, an empty temporary folder and no program started.
void TestUpdateBounds::oversizedBody()
{
    QFETCH(bool, installer);
    QFETCH(double, length);
    QFETCH(bool, announced);
    QFETCH(QString, refusal);

    if (installer) {
        // A well-formed manifest is needed to get as far as the installer. The digest of "x"
        // doesn't matter here, as the size refusal is expected before any comparison.
        addRule({{QStringLiteral("path"), kManifestPath},
                 {QStringLiteral("body"), QStringLiteral("1.0.170.20,%1,%2").arg(kSetupName, md5Of("x"))}});
        addRule({{QStringLiteral("path"), kSetupPath},
                 {QStringLiteral("stream"), length},
                 {QStringLiteral("streamFill"), QStringLiteral("MZ installer bytes ")},
                 {QStringLiteral("contentLength"), announced}});
    } else {
        // A first line that never ends.
        addRule({{QStringLiteral("path"), kManifestPath},
                 {QStringLiteral("body"), QStringLiteral("1.0.170.20,a.exe,")},
                 {QStringLiteral("stream"), length},
                 {QStringLiteral("contentLength"), announced}});
    }
    // The order matters: take the current size, reset the peak, run the check, read the peak. The
    // difference then covers this check alone.
    const qint64 before = procStatusBytes("VmRSS:");
    QVERIFY(before > 0);
    QVERIFY(resetPeakMemory());
    UpdateServer::runCheck(kBound);
    const qint64 peak = procStatusBytes("VmHWM:");

    QVERIFY2(m_log.has(refusal), qPrintable(m_log.lines().join(QLatin1Char('\n')).left(4000)));
    QVERIFY2(peak - before < kMemorySlack, qPrintable(QStringLiteral("peak grew by %1 bytes").arg(peak - before)));
    checkLogBounded();
    checkTempFolderClean();
    // Exactly one request each: a refusal must not lead to a retry, and a refused manifest must
    // not lead to an installer request.
    QCOMPARE(m_server.http.requestCount(kManifestPath), 1);
    QCOMPARE(m_server.http.requestCount(kSetupPath), installer ? 1 : 0);
    QVERIFY(standin::readJournal(QStringLiteral("process.launch")).isEmpty());
}

void TestUpdateBounds::slowServer_data()
{
    QTest::addColumn<bool>("installer");
    QTest::addColumn<QJsonObject>("behaviour");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<int>("installerMs"); // the installer's whole time; 0: as built

    // clang-format off
    QTest::newRow("manifest drips without end")
        << false << QJsonObject{{"body", "1.0.170.20,a.exe,"}, {"stream", -1}, {"dripMs", 100}}
        << "checking update.txt refused, not complete within 30000 ms" << 0;
    QTest::newRow("manifest never answers")
        << false << QJsonObject{{"hang", true}}
        << "checking update.txt refused, not complete within 30000 ms" << 0;
    // The pause between pieces is an hour, far beyond the 60000 ms of silence allowed, and the
    // rest of the body never comes in time.
    QTest::newRow("installer stalls after its headers")
        << true << QJsonObject{{"body", "MZ"}, {"stream", 1000}, {"dripMs", 3600000}, {"dripBytes", 1000}}
        << "update file refused, no data for 60000 ms" << 0;
    // Ten bytes every 100 ms make about 4000 bytes in 40 seconds, with no long silence and far
    // below the size limit. The total time is the only bound left, shortened for this row to stay
    // below kBound.
    QTest::newRow("installer drips without end")
        << true << QJsonObject{{"stream", -1}, {"dripMs", 100}, {"dripBytes", 10}}
        << "update file refused, not complete within 40000 ms" << 40000;
    // clang-format on
}

// Each bound lets the next check through.
void TestUpdateBounds::slowServer()
{
    QFETCH(bool, installer);
    QFETCH(QJsonObject, behaviour);
    QFETCH(QString, refusal);
    QFETCH(int, installerMs);

    // A copy, while installerLimits() hands out the shared limits themselves. They are put back
    // before the first check that can return early, so a failing row can't pass its 40000 ms on to
    // later tests.
    const UpdateDownload::Limits kept = AppHarness::installerLimits();
    if (installerMs > 0)
        AppHarness::installerLimits().totalMs = installerMs;
    QJsonObject rule = behaviour;
    rule.insert(QStringLiteral("path"), installer ? kSetupPath : kManifestPath);
    if (installer)
        addRule({{QStringLiteral("path"), kManifestPath},
                 {QStringLiteral("body"), QStringLiteral("1.0.170.20,%1,%2").arg(kSetupName, md5Of("x"))}});
    addRule(rule);
    UpdateServer::runCheck(kBound);
    AppHarness::installerLimits() = kept;
    QVERIFY2(m_log.has(refusal), qPrintable(m_log.lines().join(QLatin1Char('\n'))));
    checkTempFolderClean();

    // The newer rule answers the second check with the running version, so nothing is downloaded.
    // Two manifest requests in all show that the refused check didn't leave the updater busy.
    addRule({{QStringLiteral("path"), kManifestPath}, {QStringLiteral("body"), QStringLiteral("1.0.169.16,a.exe,x")}});
    UpdateServer::runCheck(kBound);
    QCOMPARE(m_server.http.requestCount(kManifestPath), 2);
    QVERIFY(m_log.has(QStringLiteral("compare 1.0.169.16 vs 1.0.169.16 [0]")));
}

void TestUpdateBounds::outsideTextCut_data()
{
    QTest::addColumn<QJsonObject>("manifest");
    QTest::addColumn<QString>("cut"); // start of the line that holds the cut text
    QTest::addColumn<int>("length");  // the length the cut text had

    const QString digest = md5Of("x");
    // 8 characters and 5000 nines, so 5008 in all. The whole line adds ",a.exe," and the 32 digits
    // of the digest: 5008 + 7 + 32 = 5047, the length expected in the first row.
    const QString longVersion = QStringLiteral("1.0.170.") + QString(5000, QLatin1Char('9'));
    const QString longName = QString(3000, QLatin1Char('n'));
    const QString longDigest = QString(5000, QLatin1Char('f'));
    const QString line = QStringLiteral("%1,a.exe,%2").arg(longVersion, digest);
    // clang-format off
    QTest::newRow("the manifest's line")
        << QJsonObject{{"body", line}} << "update.txt line: " << int(line.size());
    QTest::newRow("the version")
        << QJsonObject{{"body", line}} << "compare 1.0.169.16 vs " << int(longVersion.size());
    QTest::newRow("the installer's name")
        << QJsonObject{{"body", QStringLiteral("1.0.170.20,%1,%2").arg(longName, digest)}}
        << "downloading file: " << int(longName.size());
    QTest::newRow("the digest")
        << QJsonObject{{"body", QStringLiteral("1.0.170.20,a.exe,%1").arg(longDigest)}}
        << "compare hash: " << int(longDigest.size());
    // The error text holds more than the reason phrase, so its full length isn't known here; -1
    // asks only for the closing " characters)".
    QTest::newRow("the reason phrase in the error text")
        << QJsonObject{{"status", 500}, {"reason", QString(4000, QLatin1Char('r'))}}
        << "checking update.txt failed, NetworkError=" << -1;
    // clang-format on
}

void TestUpdateBounds::outsideTextCut()
{
    QFETCH(QJsonObject, manifest);
    QFETCH(QString, cut);
    QFETCH(int, length);

    // Any installer is one whose digest never matches.
    addRule({{QStringLiteral("path"), kFolder + QLatin1Char('*')}, {QStringLiteral("body"), QStringLiteral("y")}});
    // Added after the wildcard so that it wins for the manifest's path. The digest of "x" or a run
    // of "f" can't match the served "y", so these checks end at the comparison and never reach the
    // question.
    manifest.insert(QStringLiteral("path"), kManifestPath);
    addRule(manifest);
    UpdateServer::runCheck(kBound);

    // Exactly one line may begin this way. For the version row it must contain "... (5008
    // characters)", the length before the cut.
    const QStringList lines = m_log.starting(cut);
    QVERIFY2(lines.size() == 1, qPrintable(m_log.lines().join(QLatin1Char('\n')).left(4000)));
    QVERIFY2(lines.first().contains(length < 0 ? QStringLiteral(" characters)")
                                               : QStringLiteral("... (%1 characters)").arg(length)),
             qPrintable(lines.first()));
    checkLogBounded();
}

void TestUpdateBounds::noCheckWhileAsking()
{
    // Signed first and digested afterwards, so the manifest's digest covers the bytes as served
    // and the check gets as far as the question.
    const QByteArray installer = standin::signPayload(QByteArray(4096, 'i'), m_server.privateKey);
    addRule({{QStringLiteral("path"), kManifestPath},
             {QStringLiteral("body"), QStringLiteral("1.0.170.20,%1,%2").arg(kSetupName, md5Of(installer))}});
    addRule({{QStringLiteral("path"), kSetupPath},
             {QStringLiteral("bodyBase64"), QString::fromLatin1(installer.toBase64())}});

    bool pendingWhileAsking = false;
    bool asked = false;
    BoxWatch watch([&](QMessageBox *box) {
        if (asked) { // a box stacked on the first
            BoxWatch::click(box, QStringLiteral("Later"));
            return;
        }
        asked = true;
        // Triggers inside the box's loop, as the hourly timer's would be.
        for (int i = 0; i < 3; ++i) {
            // Triggers come at 0, 200 and 400 ms, and each is followed 100 ms later by a look for
            // a pending reply. The box is closed at 700 ms, after the last look at 500 ms.
            QTimer::singleShot(200 * i, &app(), &Plovane::checkForUpdate);
            QTimer::singleShot(200 * i + 100, &app(),
                               [&] { pendingWhileAsking = pendingWhileAsking || AppHarness::updateReply(); });
        }
        // The box may be gone before the timer fires; QPointer then turns null and the click is
        // left out.
        QPointer<QMessageBox> first(box);
        QTimer::singleShot(700, &app(), [first] {
            if (first)
                BoxWatch::click(first, QStringLiteral("Later"));
        });
    });
    UpdateServer::runCheck(kBound);
    // Waits for the box to have been seen, not just for an idle updater, since the updater is also
    // idle before anything has begun.
    QVERIFY(QTest::qWaitFor([&] { return watch.boxes > 0 && !AppHarness::updateAsking() && !AppHarness::updateReply(); },
                            kBound));
    QVERIFY(!pendingWhileAsking);
    QCOMPARE(watch.boxes, 1);
    QCOMPARE(m_server.http.requestCount(kManifestPath), 1);
    // The start line appears once, so the three triggers gave up before logging or sending
    // anything.
    QCOMPARE(m_log.count(QStringLiteral("checking for update now...")), 1);
    // Declined: nothing kept.
    checkTempFolderClean();

    // Closed again: the next trigger checks.
    addRule({{QStringLiteral("path"), kManifestPath}, {QStringLiteral("body"), QStringLiteral("1.0.169.16,a.exe,x")}});
    UpdateServer::runCheck(kBound);
    QCOMPARE(m_server.http.requestCount(kManifestPath), 2);
}

// The child: one check with the installer answered OK; marks on stdout
// tell the parent where it is.
static int runChild(int argc, char **argv)
{
    // Runs in a process of its own, started from this same executable, so that the parent can kill
    // it at any moment without losing the test.
    Plovane app(argc, argv);
    AppHarness::setUp(coreParts());
    // Must be set before checkForUpdate(), so that the child asks the parent's server.
    AppHarness::settings()->setValue(QStringLiteral("Config/UpdateHost"), qEnvironmentVariable("TST_UPDATE_HOST"));
    BoxWatch watch([](QMessageBox *box) {
        // The mark goes out before the click, so the parent's clock for the save starts no later
        // than the save. It needs the flush because stdout is a pipe here and would hold the text
        // back.
        std::fputs("box\n", stdout);
        std::fflush(stdout);
        BoxWatch::click(box, QStringLiteral("OK"));
    });
    app.checkForUpdate();
    const bool ended = QTest::qWaitFor([&] { return !AppHarness::updateReply() && !AppHarness::updateAsking(); }, kBound);
    std::fputs(ended ? "done\n" : "timeout\n", stdout);
    std::fflush(stdout);
    AppHarness::tearDown();
    return ended ? 0 : 1;
}

void TestUpdateBounds::killedWhileDownloadingOrSaving()
{
    // 16777216 bytes, a multiple of 4, so the loop fills the buffer exactly. The fixed seed gives
    // the same payload in each run.
    QByteArray payload(16 << 20, Qt::Uninitialized);
    QRandomGenerator generator(11);
    for (int i = 0; i < payload.size(); i += 4)
        *reinterpret_cast<quint32 *>(payload.data() + i) = generator.generate();
    const QByteArray installer = standin::signPayload(payload, m_server.privateKey);
    addRule({{QStringLiteral("path"), kManifestPath},
             {QStringLiteral("body"), QStringLiteral("1.0.170.20,%1,%2").arg(kSetupName, md5Of(installer))}});
    // Spread over a few hundred milliseconds.
    const QString file = standin::root() + QStringLiteral("/served.bin");
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(installer), qint64(installer.size()));
    }
    // Pieces of 256 KiB split the 16 MiB payload into about 64, with a pause between them, which
    // leaves a wide stretch of download for the kills to hit.
    addRule({{QStringLiteral("path"), kSetupPath},
             {QStringLiteral("bodyFile"), file},
             {QStringLiteral("dripMs"), 100},
             {QStringLiteral("dripBytes"), 256 * 1024}});

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // main() looks for this variable and runs the single check instead of the tests.
    env.insert(QString::fromLatin1(kChildEnv), QStringLiteral("1"));
    env.insert(QStringLiteral("TST_UPDATE_HOST"), m_server.http.hostPort());

    // Runs one child; killAt (ms after start, or after its box when
    // afterBox) -1: to its end. Gives the times of its box and its end.
    auto runChildProcess = [&](qint64 killAt, bool afterBox, qint64 *boxAt, qint64 *endAt) {
        QProcess child;
        child.setProcessEnvironment(env);
        // The child's errors go straight to the parent's output, while stdout stays readable for
        // the marks.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QElapsedTimer clock;
        qint64 box = -1;
        QTimer killer;
        killer.setSingleShot(true);
        // A coarse timer may be some percent off, which would blur the chosen moment.
        killer.setTimerType(Qt::PreciseTimer);
        // kill() ends the child at once, with no chance to clean up, which is the case under test.
        connect(&killer, &QTimer::timeout, &child, &QProcess::kill);
        connect(&child, &QProcess::readyReadStandardOutput, &child, [&] {
            const QByteArray out = child.readAllStandardOutput();
            if (box < 0 && out.contains("box")) {
                box = clock.elapsed();
                if (afterBox && killAt >= 0)
                    killer.start(int(killAt));
            }
        });
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted());
        clock.start();
        if (!afterBox && killAt >= 0)
            killer.start(int(killAt));
        // qWaitFor() keeps the event loop running, so both the marks and the kill timer get
        // through; a blocking wait would hold them up. A failure here returns from the lambda
        // only.
        QVERIFY(QTest::qWaitFor([&] { return child.state() == QProcess::NotRunning; }, kBound));
        if (boxAt)
            *boxAt = box;
        if (endAt)
            *endAt = clock.elapsed();
    };

    // Whatever is left may be only the whole, checked installer.
    auto checkNothingLaunchable = [&](const char *when) {
        // Files without the .exe suffix are passed over. One with it must bear the final name and
        // equal the served installer byte for byte, so a file cut short fails even under the right
        // name.
        const QMap<QString, qint64> files = tempFiles();
        for (auto f = files.begin(); f != files.end(); ++f) {
            if (!launchable(f.key()))
                continue;
            QFile saved(standin::tempPath() + QLatin1Char('/') + f.key());
            QVERIFY2(f.key() == QLatin1String("zavmo_update_setup.exe") && saved.open(QIODevice::ReadOnly)
                         && saved.readAll() == installer,
                     qPrintable(QStringLiteral("%1 left %2 (%3 bytes)").arg(QLatin1String(when), f.key()).arg(f.value())));
        }
    };

    // A run to its end: the times to kill within, and the installer saved.
    qint64 boxAt = -1;
    qint64 endAt = -1;
    runChildProcess(-1, false, &boxAt, &endAt);
    QVERIFY(boxAt > 0);
    QVERIFY(QFileInfo(savedPath()).size() == installer.size());
    // The finished run must leave the saved installer alone in the folder, with no partial file
    // beside it.
    QCOMPARE(tempFiles().size(), 1);
    checkNothingLaunchable("a whole run");

    // Seeded anew in each run, so repeated runs try other moments.
    QRandomGenerator moments(QRandomGenerator::global()->generate());
    // At least 20 ms, which keeps the range for bounded() positive. With the box at 7000 ms and
    // the end at 7300, the span is 300: odd rounds kill 0 to 299 ms after the box, even ones 0 to
    // 6999 ms after the start.
    const qint64 saveSpan = qMax<qint64>(endAt - boxAt, 20);
    for (int i = 0; i < 36; ++i) {
        // An intact installer from the round before would otherwise hide that this one saved
        // nothing. Partial files are left in place, so the next child has to cope with them.
        QFile::remove(savedPath());
        const bool duringSave = i % 2 == 1;
        const qint64 at = duringSave ? qint64(moments.bounded(int(saveSpan)))
                                     : qint64(moments.bounded(int(boxAt)));
        runChildProcess(at, duringSave, nullptr, nullptr);
        checkNothingLaunchable(duringSave ? "a kill during the save" : "a kill during the download");
        // The checks inside the lambdas return only from the lambdas, so the loop has to ask for a
        // failure itself. The random moment is printed because it can't be worked out afterwards.
        if (QTest::currentTestFailed()) {
            qWarning("killed %lld ms after %s", at, duringSave ? "the box" : "the start");
            return;
        }
    }
    // A stale part is replaced by the next download, never kept beside it.
    QFile::remove(savedPath());
    // No cleaning beyond the saved file comes first: partial files from the 36 rounds may still be
    // there, and a whole run has to end with the installer alone.
    runChildProcess(-1, false, nullptr, nullptr);
    QCOMPARE(tempFiles().keys(), QStringList{QStringLiteral("zavmo_update_setup.exe")});
}

int main(int argc, char **argv)
{
    // Tested before the harness starts; a child that went on to exec() would run all the tests and
    // start children of its own.
    if (qEnvironmentVariableIsSet(kChildEnv)) {
        Logger logger;
        return runChild(argc, argv);
    }
    return AppHarness::exec<TestUpdateBounds>(argc, argv, coreParts());
}

#include "tst_update_bounds.moc"
