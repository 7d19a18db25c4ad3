// Where the program puts its files on the PC: the temporary folder and the
// settings file on the drive of that folder, as the platform names them, for
// machines whose folders are short or longer than a Windows path.
#include "app/Plovane.h"
#include "tests/support/AppHarness.h"
#include "app/WindowsPaths.h"

#include "tests/support/TestMachine.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTest>

#include <cstdio>
#include <cstring>

namespace {

const char kChildSwitch[] = "--paths-child";

// The child: the paths of its machine, one a line.
int runChild(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString temp = WindowsPaths::tempFolder();
    const QString lines =
        QStringList{temp, WindowsPaths::volumeRoot(temp), AppHarness::settingsFilePath()}.join(QLatin1Char('\n'));
    std::fputs(qPrintable(lines), stdout);
    return 0;
}

} // namespace

class TestWindowsPaths : public QObject
{
    Q_OBJECT
private slots:
    void paths_data();
    void paths();
};

void TestWindowsPaths::paths_data()
{
    QTest::addColumn<int>("depth"); // folders below the machine root, to make it long
    QTest::newRow("short root") << 0;
    QTest::newRow("root longer than a Windows path") << 12;
}

void TestWindowsPaths::paths()
{
    QFETCH(int, depth);
    QString root = TestMachine::newRoot(QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')));
    for (int i = 0; i < depth; ++i)
        root += QStringLiteral("/folder-with-a-long-name-%1").arg(i);
    QVERIFY(QDir().mkpath(root));
    if (depth)
        QVERIFY(root.size() > 300);

    QProcess child;
    child.setProcessEnvironment(TestMachine::environment(root));
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kChildSwitch)});
    QVERIFY(child.waitForFinished(20000));
    QCOMPARE(child.exitCode(), 0);
    const QStringList lines = QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.at(0), root + QStringLiteral("/Users/User/AppData/Local/Temp"));
    QCOMPARE(lines.at(1), root + QLatin1Char('/'));
    QCOMPARE(lines.at(2), root + QStringLiteral("/Users/Public/TamrixConfig.ini"));
}

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], kChildSwitch) == 0)
        return runChild(argc, argv);
    QCoreApplication app(argc, argv);
    TestWindowsPaths test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windows_paths.moc"
