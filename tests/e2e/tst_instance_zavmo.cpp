// The single instance and the quit broadcast with real program processes on
// one simulated machine.
#include "tests/support/TestMachine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QtTest>

namespace {

// Applies to each wait separately, not to the whole test.
const int kLimitMs = 60000;

class TestInstanceZavmo : public QObject
{
    Q_OBJECT
private slots:
    void secondStartActivatesFirstAndQuitBroadcastEndsIt();

private:
    // Reads the file anew on each call, so the wait conditions below see lines as they are added.
    // Until the log exists the result is empty.
    QString log() const
    {
        QFile f(m_root + QStringLiteral("/Users/User/AppData/Local/Temp/zavmo.log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    QString m_root;
};

// The steps run strictly in turn: the first instance shows its window, the second finds it and
// ends, and the broadcast then ends the first. The same root for all three processes puts them on
// one machine.
void TestInstanceZavmo::secondStartActivatesFirstAndQuitBroadcastEndsIt()
{
    m_root = TestMachine::newRoot(QStringLiteral("instances"));
    const QString settings = m_root + QStringLiteral("/Users/Public/TamrixConfig.ini");
    QDir().mkpath(QFileInfo(settings).path());
    {
        // Every host the program could contact is a closed loopback port.
        QSettings s(settings, QSettings::IniFormat);
        for (const char *key : {"UpdateHost", "RouterHostName", "InternetCheckHost"})
            s.setValue(QStringLiteral("Config/") + QLatin1String(key), QStringLiteral("127.0.0.1:9"));
        // Written to the file when the QSettings goes out of scope, before the first start reads
        // it.
        s.setValue(QStringLiteral("Config/AutoUpdate"), false);
    }
    const QString zavmo = TestMachine::binDir() + QStringLiteral("/zavmo");

    QProcess first;
    first.setProcessEnvironment(TestMachine::environment(m_root));
    first.start(zavmo, QStringList());
    // The second start must come after this line, or the two would race for who stays.
    QVERIFY(QTest::qWaitFor([&] { return log().contains(QStringLiteral("main window shown")); }, kLimitMs));

    QProcess second;
    second.setProcessEnvironment(TestMachine::environment(m_root));
    second.start(zavmo, QStringList());
    QVERIFY(second.waitForFinished(kLimitMs));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    // The second process may be gone before the first has logged the message, so this is waited
    // for.
    QVERIFY(QTest::qWaitFor([&] { return log().count(QStringLiteral("] WM_USER success")) == 1; }, kLimitMs));
    // Being activated must not end the first instance; the quit below has to be what ends it.
    QCOMPARE(first.state(), QProcess::Running);

    QProcess ctl;
    ctl.setProcessEnvironment(TestMachine::environment(m_root));
    ctl.start(TestMachine::binDir() + QStringLiteral("/standin-ctl"), {QStringLiteral("quit")});
    QVERIFY(ctl.waitForFinished(kLimitMs));
    QCOMPARE(ctl.exitCode(), 0);
    QVERIFY(first.waitForFinished(kLimitMs));
    QCOMPARE(first.exitStatus(), QProcess::NormalExit);
    QCOMPARE(first.exitCode(), 0);
}

} // namespace

QTEST_GUILESS_MAIN(TestInstanceZavmo)
#include "tst_instance_zavmo.moc"
