// The running application's ways out: the close button, a second instance's
// activation, the quit step while a modal wait runs and the quit step with
// the window hidden. One start-up per process, so one scenario in order.
#include "base/AsyncOp.h"
#include "app/MainWindow.h"
#include "app/Plovane.h"
#include "base/TimeScale.h"
#include "tests/support/AppHarness.h"

#include <standin/machine.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QPointer>
#include <QSettings>
#include <QtTest>

namespace {

const QStringList kUserKeys = {
    QStringLiteral("MinimizeOnClose"), QStringLiteral("WlanProfileName"), QStringLiteral("RouterMac"),
    QStringLiteral("AutoStart"),       QStringLiteral("AutoUpdate"),      QStringLiteral("EnablePopup"),
    QStringLiteral("WifiPassword"),
};

// An operation that never finishes by itself.
class PendingOp : public AsyncOp
{
};

// Read from the file itself: settings objects of one process share what
// is not written yet.
QString settingsFileText()
{
    QFile f(AppHarness::settingsFilePath());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QStringList writtenUserKeys()
{
    const QString text = settingsFileText();
    QStringList found;
    for (const QString &key : kUserKeys) {
        if (text.contains(QRegularExpression(QStringLiteral("^%1=").arg(key),
                                             QRegularExpression::MultilineOption)))
            found << key;
    }
    return found;
}

// What the scenario saw, checked once the run has returned.
struct Seen
{
    bool minimisedByCloseButton = false;
    bool hiddenAndRunning = false;
    bool shownByActivation = false;
    bool waitResult = true;
    bool waitedOpAborted = false;
    bool runningAfterRefusedQuit = false;
    QStringList keysAfterRefusedQuit;
    bool hiddenBeforeLastQuit = false;
};

} // namespace

class TestQuitStep : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void scenario();
};

void TestQuitStep::initTestCase()
{
    const QString path = AppHarness::settingsFilePath();
    QDir().mkpath(QFileInfo(path).path());
    QSettings s(path, QSettings::IniFormat);
    s.setValue(QStringLiteral("Config/MinimizeOnClose"), true);
    s.setValue(QStringLiteral("Config/AutoUpdate"), false);
    s.setValue(QStringLiteral("Config/UpdateHost"), QStringLiteral("127.0.0.1:9"));
    s.setValue(QStringLiteral("Config/RouterHostName"), QStringLiteral("127.0.0.1:9"));
    s.setValue(QStringLiteral("Config/InternetCheckHost"), QStringLiteral("127.0.0.1:9"));
    s.sync();
    QCOMPARE(writtenUserKeys(), QStringList({QStringLiteral("MinimizeOnClose"), QStringLiteral("AutoUpdate")}));
}

void TestQuitStep::scenario()
{
    Plovane *app = Plovane::instance();
    QVERIFY(app);
    Seen seen;
    bool aboutToQuit = false;
    connect(app, &QCoreApplication::aboutToQuit, this, [&] { aboutToQuit = true; });

    QTimer::singleShot(0, app, [&] {
        QPointer<MainWindow> window = AppHarness::mainWindow();
        if (!window || !QTest::qWaitFor([&] { return window->isVisible(); }, 10000))
            return QCoreApplication::exit(90);

        // Close button with minimise-on-close on: minimised, then hidden
        // behind the tray, still running.
        app->onMainPageCloseButtonClicked();
        seen.minimisedByCloseButton = window->windowState() & Qt::WindowMinimized;
        seen.hiddenAndRunning = QTest::qWaitFor([&] { return window.isNull() || !window->isVisible(); }, 10000)
                                && !window.isNull();
        if (window.isNull())
            return QCoreApplication::exit(91);

        // A second instance's activation brings the hidden window back.
        app->onAppInstanceActivated();
        seen.shownByActivation = window->isVisible() && !(window->windowState() & Qt::WindowMinimized);

        // A quit during the modal wait is refused: the wait ends, the
        // settings are written and the application keeps running.
        auto *op = new PendingOp;
        QTimer::singleShot(TimeScale::ms(400), app, &Plovane::onQuitNow);
        seen.waitResult = app->waitModal(op, 110001);
        seen.waitedOpAborted = op->isAborted();
        delete op;
        QTest::qWait(50);
        seen.runningAfterRefusedQuit = !window.isNull() && window->isVisible();
        (void)QTest::qWaitFor([] { return writtenUserKeys().size() == kUserKeys.size(); }, 10000);
        seen.keysAfterRefusedQuit = writtenUserKeys();

        // Hidden behind the tray again, then the close button with
        // minimise-on-close off: the quit step must end the loop.
        app->onMainPageCloseButtonClicked();
        seen.hiddenBeforeLastQuit = QTest::qWaitFor([&] { return window.isNull() || !window->isVisible(); }, 10000)
                                    && !window.isNull();
        app->setConfig(QStringLiteral("MinimizeOnClose"), false);
        app->onMainPageCloseButtonClicked();
    });
    // The loop not ending on the quit step shows as 99.
    QTimer::singleShot(TimeScale::ms(30000), app, [] { QCoreApplication::exit(99); });

    const int rc = app->run();

    QCOMPARE(rc, 0);
    QVERIFY(aboutToQuit);
    QVERIFY(seen.minimisedByCloseButton);
    QVERIFY(seen.hiddenAndRunning);
    QVERIFY(seen.shownByActivation);
    QCOMPARE(seen.waitResult, false);
    QVERIFY(seen.waitedOpAborted);
    QVERIFY(seen.runningAfterRefusedQuit);
    QCOMPARE(seen.keysAfterRefusedQuit, kUserKeys);
    QVERIFY(seen.hiddenBeforeLastQuit);
    // The clean-up ran on aboutToQuit.
    QVERIFY(!AppHarness::mainWindow());
    QVERIFY(!AppHarness::bean());
    QVERIFY(settingsFileText().contains(QStringLiteral("MinimizeOnClose=false")));
}

int main(int argc, char **argv)
{
    Plovane app(argc, argv);
    TestQuitStep test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_quit_step.moc"
