// Settings that cannot be written: the file keeps what it had, the write
// is reported without any value in the report, and the next write that can
// reach the file brings the dropped changes along. Locks that a killed
// writer left behind do not hold up the next write.
#include "base/Logger.h"
#include "tests/support/LogCapture.h"
#include "app/Plovane.h"
#include "tests/support/AppHarness.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSysInfo>
#include <QTest>

#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString kWarning = QStringLiteral("settings not written");
const QString kPassphrase = QStringLiteral("never-in-the-log-42");
const QByteArray kOldContent = "[Config]\nAutoStart=false\nEnablePopup=false\n";

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Whatever is at path goes: a file or a folder.
void removePath(const QString &path)
{
    if (QFileInfo(path).isDir())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

// A file as a writer killed that many seconds ago left it.
bool writeAged(const QString &path, const QByteArray &bytes, int seconds)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size()
           && f.setFileTime(QDateTime::currentDateTime().addSecs(-seconds), QFileDevice::FileModificationTime);
}

qint64 deadPid()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

} // namespace

class TestSettingsWrite : public QObject
{
    Q_OBJECT
private slots:
    void unwritableFileIsReportedAndRetried_data();
    void unwritableFileIsReportedAndRetried();
    void killedWritersLocksDoNotHoldUpWrites_data();
    void killedWritersLocksDoNotHoldUpWrites();
};

void TestSettingsWrite::unwritableFileIsReportedAndRetried_data()
{
    QTest::addColumn<QString>("obstacle");
    QTest::newRow("folder in place of the file") << "folder";
    QTest::newRow("file in place of its folder") << "parent";
    QTest::newRow("read-only file") << "readonly";
}

void TestSettingsWrite::unwritableFileIsReportedAndRetried()
{
    QFETCH(QString, obstacle);
    // Permission bits do not stop the superuser; the folder cases do.
    if (obstacle == QLatin1String("readonly") && ::geteuid() == 0)
        QSKIP("the superuser writes read-only files");

    Plovane *app = Plovane::instance();
    const QString path = AppHarness::settingsFilePath();
    const QString folder = QFileInfo(path).path();
    removePath(folder);
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(writeFile(path, kOldContent));
    app->syncSettings(false);
    app->setWifiPassword(kPassphrase);

    // What stands in the way, and what must stay as it was.
    QString blocked;
    QByteArray blockedBytes;
    if (obstacle == QLatin1String("folder")) {
        QVERIFY(QFile::remove(path));
        QVERIFY(QDir().mkpath(path));
        blocked = path;
    } else if (obstacle == QLatin1String("parent")) {
        QVERIFY(QDir(folder).removeRecursively());
        QVERIFY(writeFile(folder, "not a folder"));
        blocked = folder;
        blockedBytes = "not a folder";
    } else {
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        blocked = path;
        blockedBytes = kOldContent;
    }

    LogCapture log;
    app->setConfig(QStringLiteral("AutoStart"), true);
    QCOMPARE(log.countContaining(kWarning), 1);
    QVERIFY(!log.contains(kPassphrase));
    QVERIFY(!log.contains(QStringLiteral("AutoStart")));
    if (blockedBytes.isEmpty())
        QVERIFY(QFileInfo(blocked).isDir());
    else
        QCOMPARE(readFile(blocked), blockedBytes);

    // Once the file can be written, the next write carries the change that
    // was dropped, and says nothing.
    if (obstacle == QLatin1String("readonly")) {
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    } else {
        removePath(blocked);
        QVERIFY(QDir().mkpath(folder));
    }
    log.clear();
    app->setConfig(QStringLiteral("EnablePopup"), true);
    QCOMPARE(log.countContaining(kWarning), 0);
    const QByteArray written = readFile(path);
    QVERIFY2(written.contains("AutoStart=true") && written.contains("EnablePopup=true"), written.constData());
    QVERIFY(!written.contains(kPassphrase.toUtf8()));
}

void TestSettingsWrite::killedWritersLocksDoNotHoldUpWrites_data()
{
    QTest::addColumn<QByteArray>("lock");
    QTest::addColumn<bool>("removalLock");
    QTest::addColumn<int>("age");
    // Killed between creating the lock and writing its owner into it.
    QTest::newRow("lock without owner") << QByteArray() << false << 3;
    QTest::newRow("lock without owner, just made") << QByteArray() << false << 0;
    // Killed while it removed the stale lock of another killed writer.
    QTest::newRow("stale lock, removal lock without owner just made")
        << QStringLiteral("%1\nzavmo\n%2\n").arg(deadPid()).arg(QSysInfo::machineHostName()).toUtf8() << true << 0;
}

void TestSettingsWrite::killedWritersLocksDoNotHoldUpWrites()
{
    QFETCH(QByteArray, lock);
    QFETCH(bool, removalLock);
    QFETCH(int, age);
    Plovane *app = Plovane::instance();
    const QString path = AppHarness::settingsFilePath();
    removePath(QFileInfo(path).path());
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QVERIFY(writeFile(path, kOldContent));
    app->syncSettings(false);
    QVERIFY(writeAged(path + QStringLiteral(".lock"), lock, removalLock ? 3 : age));
    if (removalLock)
        QVERIFY(writeAged(path + QStringLiteral(".lock.rmlock"), QByteArray(), age));

    LogCapture log;
    QElapsedTimer clock;
    clock.start();
    app->setConfig(QStringLiteral("AutoStart"), true);
    // Qt would wait until such a lock is 30 s old.
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(log.countContaining(kWarning), 0);
    QVERIFY(readFile(path).contains("AutoStart=true"));
}

int main(int argc, char **argv)
{
    return AppHarness::exec<TestSettingsWrite>(argc, argv, AppHarness::Parts());
}

#include "tst_settings_write.moc"
