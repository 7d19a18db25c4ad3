// Quitting while the WLAN service start waits for an elevation prompt that
// nobody answers: neither the developer menu's start nor the service guide
// page's holds the application. One start-up per process, so one scenario
// in order.
#include "app/AppPage.h"
#include "router/Bean.h"
#include "app/MainWindow.h"
#include "app/Plovane.h"
#include "platform/System.h"
#include "tests/support/AppHarness.h"

#include <standin/machine.h>

#include <QAbstractButton>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSemaphore>
#include <QSettings>
#include <QtTest>

#include <thread>

namespace {

const char kWorld[] = R"({"windows": {"major": 6, "minor": 1}, "elevation": {"answer": "block"},
    "wlan": {"service": {"state": "stopped"}}})";

int openPrompts()
{
    return standin::readJournal(QStringLiteral("elevation.prompt")).size();
}

QString settingsFileText()
{
    QFile f(AppHarness::settingsFilePath());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

class TestQuitServiceStart : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void quitIsNotHeldByTheOpenPrompt();
};

void TestQuitServiceStart::initTestCase()
{
    const QJsonObject world = QJsonDocument::fromJson(kWorld).object();
    QVERIFY(standin::World::update([&](QJsonObject &w) { w = world; }));
    const QString path = AppHarness::settingsFilePath();
    QDir().mkpath(QFileInfo(path).path());
    QSettings s(path, QSettings::IniFormat);
    s.setValue(QStringLiteral("Config/AutoUpdate"), false);
    for (const char *key : {"UpdateHost", "RouterHostName", "InternetCheckHost"})
        s.setValue(QStringLiteral("Config/") + QLatin1String(key), QStringLiteral("127.0.0.1:9"));
    s.sync();
    QCOMPARE(s.status(), QSettings::NoError);
}

void TestQuitServiceStart::quitIsNotHeldByTheOpenPrompt()
{
    Plovane *app = Plovane::instance();
    QVERIFY(app);
    qint64 menuStartReturnedMs = -1;
    bool pageStarted = false;
    QElapsedTimer sinceBroadcast;

    QTimer::singleShot(0, app, [&] {
        QPointer<MainWindow> window = AppHarness::mainWindow();
        if (!window || !QTest::qWaitFor([&] { return window->isVisible(); }, 10000))
            return QCoreApplication::exit(90);

        // The developer menu's start: a quit once its modal wait shows
        // (after the wait's grace period) ends the wait, the application
        // stays, and the start lets go of the prompt at once.
        QElapsedTimer sincePrompt;
        QElapsedTimer sinceQuit;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, app, [&] {
            if (openPrompts() == 1 && !sincePrompt.isValid())
                sincePrompt.start();
            if (sincePrompt.isValid() && sincePrompt.elapsed() > 400 && !sinceQuit.isValid()) {
                sinceQuit.start();
                app->onQuitNow();
            }
        });
        poll.start(20);
        app->startWlanService();
        poll.stop();
        menuStartReturnedMs = sinceQuit.isValid() ? sinceQuit.elapsed() : -1;

        // The service guide page's start, then the quit broadcast.
        app->navigateTo(QStringLiteral("WlanServiceGuide"), QVariantMap());
        QAbstractButton *next = nullptr;
        (void)QTest::qWaitFor([&] {
            next = AppHarness::popup() ? AppHarness::popup()->findChild<QAbstractButton *>(QStringLiteral("nextButton")) : nullptr;
            return next != nullptr;
        }, 10000);
        if (!next)
            return QCoreApplication::exit(91);
        next->click();
        pageStarted = QTest::qWaitFor([] { return openPrompts() == 2; }, 10000);
        // In memory only: it reaches the file with the quit step's write.
        app->setConfig(QStringLiteral("WlanProfileName"), QStringLiteral("tamrix0077"));
        sinceBroadcast.start();
        AppHarness::bean()->system()->broadcastQuitEvent();
    });
    QTimer::singleShot(30000, app, [] { QCoreApplication::exit(99); });
    // A start that holds the GUI thread is freed by answering the prompt
    // late, so that the run ends and shows how long it was held.
    QSemaphore ended;
    std::thread rescue([&] {
        if (!ended.tryAcquire(1, 10000))
            standin::World::set(QStringLiteral("elevation.answer"), QStringLiteral("decline"));
    });

    const int rc = app->run();
    const qint64 quitMs = sinceBroadcast.isValid() ? sinceBroadcast.elapsed() : -1;
    ended.release();
    rescue.join();

    QCOMPARE(rc, 0);
    QVERIFY2(menuStartReturnedMs >= 0 && menuStartReturnedMs < 1000, qPrintable(QString::number(menuStartReturnedMs)));
    QVERIFY(pageStarted);
    QVERIFY2(quitMs >= 0 && quitMs < 1000, qPrintable(QString::number(quitMs)));
    QVERIFY2(settingsFileText().contains(QStringLiteral("WlanProfileName=tamrix0077")), qPrintable(settingsFileText()));
    // Nobody answered: no second instance ran.
    QVERIFY(standin::readJournal(QStringLiteral("process.launch")).isEmpty());
}

int main(int argc, char **argv)
{
    Plovane app(argc, argv);
    TestQuitServiceStart test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_quit_service_start.moc"
