// Settings that cannot be written: the file keeps what it had, the write
// is reported without any value in the report, and the next write that can
// reach the file brings the dropped changes along.
#include "base/Logger.h"
#include "tests/support/LogCapture.h"
#include "app/Plovane.h"
#include "tests/support/AppHarness.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTest>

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

} // namespace

class TestSettingsWrite : public QObject
{
    Q_OBJECT
private slots:
    void unwritableFileIsReportedAndRetried_data();
    void unwritableFileIsReportedAndRetried();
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

int main(int argc, char **argv)
{
    return AppHarness::exec<TestSettingsWrite>(argc, argv, AppHarness::Parts());
}

#include "tst_settings_write.moc"
