// The start-up's placing of the main window and its first popup, one run of
// the application per desktop: the test starts itself once per row on an
// offscreen desktop of the row's size and reads back what the run showed.
#include "app/AppPage.h"
#include "base/Logger.h"
#include "app/MainWindow.h"
#include "app/Plovane.h"
#include "tests/support/AppHarness.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cstdio>

namespace {

const char kChildVariable[] = "ZAVMO_START_WINDOW_CHILD";
// Marks the one line of the child's standard output that the parent parses; other output is
// skipped.
const char kResultTag[] = "START-WINDOW ";
// Where the window stands when the start-up does not move it.
const QPoint kUnmoved(3, 4);

// Puts the main window at kUnmoved as soon as it exists (it gets its icon
// right after it is made), so that "not moved" can be told apart.
class PlaceFirst : public QObject
{
protected:
    // Installed on the application object, the filter sees the events of all its objects and acts
    // on the first icon change of a MainWindow. It returns false so that every event still reaches
    // its receiver.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!m_done && event->type() == QEvent::WindowIconChange) {
            if (auto *window = qobject_cast<MainWindow *>(watched)) {
                m_done = true;
                window->move(kUnmoved);
            }
        }
        return false;
    }

private:
    // Set once: a later icon change must not undo the position the start-up chose.
    bool m_done = false;
};

// One start-up up to the shown window; prints what it found.
int runChild(int argc, char **argv)
{
    Logger logger;
    Plovane app(argc, argv);
    PlaceFirst placeFirst;
    // Must come before run(), or the window's first icon change could pass unseen.
    app.installEventFilter(&placeFirst);
    QJsonObject seen;
    // Queued now, but run only when app.run() turns the event loop. The captured seen outlives it,
    // being read after run() returns.
    QTimer::singleShot(0, &app, [&] {
        MainWindow *window = AppHarness::mainWindow();
        // If no window shows up, x and y stay out of the report; the parent then reads -99 for
        // each, which matches no row.
        if (window && QTest::qWaitFor([&] { return window->isVisible(); }, 10000)) {
            seen.insert(QStringLiteral("x"), window->x());
            seen.insert(QStringLiteral("y"), window->y());
        }
        if (AppPage *popup = AppHarness::popup()) {
            seen.insert(QStringLiteral("popup"), QString::fromLatin1(popup->metaObject()->className()));
            seen.insert(QStringLiteral("params"), QJsonObject::fromVariantMap(popup->params()));
            // JSON does not keep the C++ type of a number, so the type name of "mode" travels as a
            // string of its own.
            seen.insert(QStringLiteral("modeType"),
                        QString::fromLatin1(popup->params().value(QStringLiteral("mode")).typeName()));
        }
        QCoreApplication::exit(0);
    });
    const int rc = app.run();
    // The application's own result goes into the report while the process returns 0, so a non-zero
    // exit code means the child broke down before that.
    seen.insert(QStringLiteral("rc"), rc);
    // The compact form keeps the report on one line, as the parent reads line by line.
    std::printf("%s%s\n", kResultTag, QJsonDocument(seen).toJson(QJsonDocument::Compact).constData());
    // Sends the line out before the application and the logger are destroyed.
    std::fflush(stdout);
    return 0;
}

} // namespace

class TestStartWindow : public QObject
{
    Q_OBJECT
private slots:
    void firstRun_data();
    void firstRun();
};

// A desktop of at least 960 by 700 gets the window centred; if either side is a pixel short, it
// stays at kUnmoved. For 1281 by 1001 at 40,30: 40 + 321 / 2 = 200 and 30 + 301 / 2 = 180, both
// halves rounded down.
void TestStartWindow::firstRun_data()
{
    QTest::addColumn<QRect>("desktop");
    QTest::addColumn<QString>("routerMac");
    QTest::addColumn<QPoint>("position");
    QTest::newRow("exactly 960 by 700, no router") << QRect(40, 30, 960, 700) << QString() << QPoint(40, 30);
    QTest::newRow("one pixel narrower, router set")
        << QRect(40, 30, 959, 700) << QStringLiteral("A0B1C2D3E4F5") << kUnmoved;
    QTest::newRow("one pixel lower, no router") << QRect(40, 30, 960, 699) << QString() << kUnmoved;
    QTest::newRow("larger, halves rounded down, router set")
        << QRect(40, 30, 1281, 1001) << QStringLiteral("A0B1C2D3E4F5") << QPoint(200, 180);
}

// Writes the settings and the desktop description, runs this program again as the child and
// compares its report with the row.
void TestStartWindow::firstRun()
{
    QFETCH(QRect, desktop);
    QFETCH(QString, routerMac);
    QFETCH(QPoint, position);

    {
        // Nothing leaves the loopback network; no update check.
        const QString path = AppHarness::settingsFilePath();
        QDir().mkpath(QFileInfo(path).path());
        QSettings s(path, QSettings::IniFormat);
        s.clear();
        s.setValue(QStringLiteral("Config/UpdateHost"), QStringLiteral("127.0.0.1:9"));
        s.setValue(QStringLiteral("Config/RouterHostName"), QStringLiteral("127.0.0.1:9"));
        s.setValue(QStringLiteral("Config/InternetCheckHost"), QStringLiteral("127.0.0.1:9"));
        s.setValue(QStringLiteral("Config/AutoUpdate"), false);
        s.setValue(QStringLiteral("Config/RouterMac"), routerMac);
        // The child opens the same file in another process, so the values must be on disk before
        // it starts.
        s.sync();
        QCOMPARE(s.status(), QSettings::NoError);
    }
    // Removed with its content when the function ends, by which time the child has finished.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString config = dir.filePath(QStringLiteral("screens.json"));
    {
        // Equal DPI values and a ratio of 1 keep the scale at one, so the reported position is in
        // the row's own pixels.
        const QJsonObject screen{{"name", "desktop"},      {"x", desktop.x()},          {"y", desktop.y()},
                                 {"width", desktop.width()}, {"height", desktop.height()}, {"logicalDpi", 96},
                                 {"logicalBaseDpi", 96},     {"dpr", 1}};
        QFile f(config);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Without frame margins the window's position is also that of its contents.
        f.write(QJsonDocument(QJsonObject{{"windowFrameMargins", false},
                                          {"screens", QJsonArray{screen}}}).toJson());
    }

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config);
    child.setProcessEnvironment(env);
    // The child's messages appear in the test's output, while its standard output stays readable
    // here.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {});
    // Well above the 10 seconds the child itself waits for its window; also false if it could not
    // be started.
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitCode(), 0);

    QJsonObject seen;
    for (const QByteArray &line : child.readAllStandardOutput().split('\n'))
        if (line.startsWith(kResultTag))
            seen = QJsonDocument::fromJson(line.mid(int(qstrlen(kResultTag)))).object();
    QVERIFY2(!seen.isEmpty(), "the run reported nothing");
    // The default -1 makes a missing value fail instead of passing as 0.
    QCOMPARE(seen.value(QStringLiteral("rc")).toInt(-1), 0);
    QCOMPARE(QPoint(seen.value(QStringLiteral("x")).toInt(-99), seen.value(QStringLiteral("y")).toInt(-99)), position);

    // The first popup: the configured router is looked for, else a new one is offered.
    const QVariantMap params = seen.value(QStringLiteral("params")).toObject().toVariantMap();
    if (routerMac.isEmpty()) {
        QCOMPARE(seen.value(QStringLiteral("popup")).toString(), QStringLiteral("UINewRouterConfirm"));
        QCOMPARE(params, QVariantMap());
    } else {
        QCOMPARE(seen.value(QStringLiteral("popup")).toString(), QStringLiteral("UIRouterDetect"));
        // The 1 has been through JSON and compares by value only, which is why its original type
        // is checked separately.
        QCOMPARE(params, (QVariantMap{{QStringLiteral("mac"), routerMac}, {QStringLiteral("mode"), 1}}));
        QCOMPARE(seen.value(QStringLiteral("modeType")).toString(), QStringLiteral("int"));
    }
}

int main(int argc, char **argv)
{
    // Decided before any application object exists, because runChild() makes its own and a process
    // can hold only one.
    if (qEnvironmentVariableIsSet(kChildVariable))
        return runChild(argc, argv);
    QCoreApplication app(argc, argv);
    TestStartWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_start_window.moc"
