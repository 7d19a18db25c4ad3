// Reads of the world document see every change at once, whoever made it and
// however: the per-process cache must never answer from stale bytes.
#include "tests/platform/PlatformTestKit.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace {

// Same-size values, so that only the bytes tell them apart.
QString valueOf(int i)
{
    return i % 2 ? QStringLiteral("bbbb") : QStringLiteral("aaaa");
}

// Rewrites the file where it is, as a test fixture or an editor does.
bool writeInPlace(const QString &value)
{
    QFile f(standin::World::filePath());
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(QByteArrayLiteral("{\"v\": \"") + value.toUtf8() + QByteArrayLiteral("\"}")) > 0;
}

bool writeBy(const QString &how, const QString &value)
{
    if (how == QLatin1String("in place"))
        return writeInPlace(value);
    if (how == QLatin1String("replaced"))
        return standin::World::set(QStringLiteral("v"), value);
    return kit::runTool(QStringLiteral("standin-ctl"), {QStringLiteral("set"), QStringLiteral("v"), value}) == 0;
}

// Until the file's last change lies far enough back that its stat alone
// could stand for its bytes.
bool waitUntilOld()
{
    return QTest::qWaitFor(
        [] {
            const QDateTime changed = QFileInfo(standin::World::filePath()).metadataChangeTime();
            return changed.isValid() && changed.msecsTo(QDateTime::currentDateTime()) > 3000;
        },
        10000);
}

} // namespace

class TestWorldReads : public QObject
{
    Q_OBJECT

private slots:
    void init() { kit::resetWorld("{}"); }

    void everyChangeSeen_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("rounds");
        QTest::newRow("in place") << QStringLiteral("in place") << 200;
        QTest::newRow("atomic replace") << QStringLiteral("replaced") << 200;
        QTest::newRow("another process") << QStringLiteral("standin-ctl") << 20;
    }
    // Writes follow reads faster than a time-stamp tick, so stat alone
    // would often take a changed file for the one read before.
    void everyChangeSeen()
    {
        QFETCH(QString, how);
        QFETCH(int, rounds);
        for (int i = 0; i < rounds; ++i) {
            QVERIFY(writeBy(how, valueOf(i)));
            QCOMPARE(standin::World::get(QStringLiteral("v")).toString(), valueOf(i));
        }
    }

    // A file untouched for a while is trusted by its stat; the next change,
    // of the same size, must still be read.
    void changeAfterQuietSpellSeen_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("in place") << QStringLiteral("in place");
        QTest::newRow("atomic replace") << QStringLiteral("replaced");
    }
    void changeAfterQuietSpellSeen()
    {
        QFETCH(QString, how);
        QVERIFY(writeBy(how, valueOf(0)));
        QVERIFY(waitUntilOld());
        QCOMPARE(standin::World::get(QStringLiteral("v")).toString(), valueOf(0));
        QCOMPARE(standin::World::get(QStringLiteral("v")).toString(), valueOf(0));
        QVERIFY(writeBy(how, valueOf(1)));
        QCOMPARE(standin::World::get(QStringLiteral("v")).toString(), valueOf(1));
    }
};

QTEST_GUILESS_MAIN(TestWorldReads)
#include "tst_world_reads.moc"
