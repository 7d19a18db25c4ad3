// The tray icon and the window's trip to the notification area and back,
// the developer menus and the hidden shortcut, the frame switch that a
// second instance must survive, and the help document. Real windows on a
// private X server.
#include "tests/app/CoreFixture.h"

#include "app/DetailUiHelper.h"
#include "tests/support/TestMachine.h"
#include "tests/support/UrlCatcher.h"

#include <QAction>
#include <QDesktopServices>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QSignalSpy>
#include <QUrl>
#include <QtTest>

namespace {

// Keeps the order of the list, so the comparisons in menus() check the order of the entries as
// well as their names.
QStringList actionTexts(const QList<QAction *> &actions)
{
    QStringList texts;
    for (const QAction *a : actions)
        texts << a->text();
    return texts;
}

// Finds a menu by the title it shows, and gives null when no entry of the bar has that title.
QMenu *menuNamed(QMenuBar *bar, const QString &title)
{
    for (QAction *a : bar->actions())
        if (a->text() == title)
            return a->menu();
    return nullptr;
}

QAction *actionNamed(QMenu *menu, const QString &text)
{
    for (QAction *a : menu->actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

} // namespace

// The tests share one application and one window and run in the order of their declaration. Each
// minimise test needs the window visible and the tray icon hidden at its start, so a test that
// changes this has to restore it. quitAction() closes the window and therefore comes last.
class TestTray : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void menus();
    void languageRetranslatesTray();
    void jumpOpensThePage();
    void developerCommands();
    void minimiseCycle_data();
    void minimiseCycle();
    void toggleFrameKeepsTheInstanceMark();
    void hiddenShortcut();
    void helpDocument();
    void quitAction();

private:
    Plovane &app() { return *Plovane::instance(); }
    void frameless();
    AppLogCapture m_log;
};

void TestTray::initTestCase()
{
    Plovane &a = app();
    AppHarness::appIcon() = QIcon(QStringLiteral(":/images/icon101.png"));
    AppHarness::buildMenus();
    a.retranslateTrayMenu();
    // Comes before show(), because setting window flags on a visible widget hides it.
    frameless();
    AppHarness::mainWindow()->resize(960, 700);
    AppHarness::mainWindow()->show();
    QVERIFY(QTest::qWaitForWindowExposed(AppHarness::mainWindow()));
}

// The window as start-up leaves it: frameless, menu bar hidden, marked.
void TestTray::frameless()
{
    // New flags can give the widget a new native window, so the mark is set after them and not
    // before. Without the mark a second start could not find this window.
    AppHarness::mainWindow()->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    AppHarness::mainWindow()->menuBar()->hide();
    AppHarness::bean()->system()->markInstanceWindow(AppHarness::mainWindow());
}

void TestTray::menus()
{
    QMenuBar *bar = AppHarness::mainWindow()->menuBar();
    QCOMPARE(actionTexts(bar->actions()),
             (QStringList{QStringLiteral("Jump"), QStringLiteral("Language"), QStringLiteral("Debug")}));
    // Every registered page by name, in registry order.
    QCOMPARE(actionTexts(menuNamed(bar, QStringLiteral("Jump"))->actions()),
             (QStringList{QStringLiteral("TPopup"), QStringLiteral("DisconnectPrompt")}));
    QCOMPARE(actionTexts(menuNamed(bar, QStringLiteral("Language"))->actions()),
             (QStringList{QStringLiteral("zh"), QStringLiteral("en")}));
    QCOMPARE(actionTexts(menuNamed(bar, QStringLiteral("Debug"))->actions()),
             (QStringList{QStringLiteral("Broadcast Quit Event"), QStringLiteral("Run As..."),
                          QStringLiteral("Start Wlan service"), QStringLiteral("Wlan Diagnose"),
                          QStringLiteral("Reload Qss"), QStringLiteral("Toggle frame"),
                          QStringLiteral("Check Network")}));
    // findChildren searches the whole tree, so submenus are covered too. A shortcut on one of
    // these entries would fail here with the text of the entry.
    for (QMenu *menu : bar->findChildren<QMenu *>())
        for (const QAction *action : menu->actions())
            QVERIFY2(action->shortcut().isEmpty(), qPrintable(action->text()));

    QCOMPARE(AppHarness::trayMenu().objectName(), QStringLiteral("trayMenu"));
    QCOMPARE(AppHarness::trayMenu().actions().size(), 1);
    QCOMPARE(AppHarness::trayMenu().actions().first(), AppHarness::quitAction());
    QCOMPARE(AppHarness::trayIcon().contextMenu(), &AppHarness::trayMenu());
    QVERIFY(!AppHarness::trayIcon().icon().isNull());
    // The icon is ready, with its image and menu, but stays hidden as long as the window is on
    // screen; minimiseCycle() starts from the same state.
    QVERIFY(!AppHarness::trayIcon().isVisible());
}

void TestTray::languageRetranslatesTray()
{
    QMenu *language = menuNamed(AppHarness::mainWindow()->menuBar(), QStringLiteral("Language"));
    QCOMPARE(AppHarness::quitAction()->text(), QStringLiteral("Quit"));
    // The new text is expected as soon as trigger() returns, without a turn of the event loop. The
    // test ends in English again, the language the first check relies on.
    actionNamed(language, QStringLiteral("zh"))->trigger();
    QCOMPARE(AppHarness::quitAction()->text(), QStringLiteral("Tuichu"));
    actionNamed(language, QStringLiteral("en"))->trigger();
    QCOMPARE(AppHarness::quitAction()->text(), QStringLiteral("Quit"));
}

void TestTray::jumpOpensThePage()
{
    Plovane &a = app();
    QMenu *jump = menuNamed(AppHarness::mainWindow()->menuBar(), QStringLiteral("Jump"));
    actionNamed(jump, QStringLiteral("TPopup"))->trigger();
    // The menu shows the page without its leading "UI", while the popup reports the full name that
    // main() registered.
    QCOMPARE(AppHarness::popupClass(), QStringLiteral("UITPopup"));
    actionNamed(jump, QStringLiteral("DisconnectPrompt"))->trigger();
    // A popup was shown: the change comes in a later turn.
    QVERIFY(QTest::qWaitFor([&] { return AppHarness::popupClass() == QStringLiteral("UIDisconnectPrompt"); }, 5000));
    // Leaves no popup behind for the tests that follow.
    a.closePopup();
    settle();
}

void TestTray::developerCommands()
{
    QMenu *debug = menuNamed(AppHarness::mainWindow()->menuBar(), QStringLiteral("Debug"));

    // With no router address the check can go no further than its log line. The log is emptied
    // first, so that an older line cannot pass for the one this trigger writes.
    AppHarness::routerMac().clear();
    m_log.clear();
    actionNamed(debug, QStringLiteral("Check Network"))->trigger();
    QVERIFY(m_log.has(QStringLiteral("onNetworkConnectionChanged but m_routerMac.isEmpty()")));

    // Emptied first, so that a style sheet found afterwards must come from the reload.
    qApp->setStyleSheet(QString());
    actionNamed(debug, QStringLiteral("Reload Qss"))->trigger();
    QVERIFY(!qApp->styleSheet().isEmpty());

    // The quit broadcast reaches this instance's watchdog too.
    System *system = AppHarness::bean()->system();
    // The spy is in place before the broadcast goes out. wait() reacts to a signal emitted after
    // it is called, so the broadcast has to come back through the event loop, within five seconds.
    QSignalSpy quit(system, &System::quitNow);
    system->startQuitDog();
    actionNamed(debug, QStringLiteral("Broadcast Quit Event"))->trigger();
    QVERIFY(quit.wait(5000));
    system->stopQuitDog();
}

void TestTray::minimiseCycle_data()
{
    // The activation reasons that must leave the window in the tray. They travel as int and are
    // cast back where the signal is emitted; Trigger, which restores the window, is tried in each
    // row by the test itself.
    QTest::addColumn<int>("ignoredReason");
    QTest::newRow("context menu") << int(QSystemTrayIcon::Context);
    QTest::newRow("double click") << int(QSystemTrayIcon::DoubleClick);
    QTest::newRow("middle click") << int(QSystemTrayIcon::MiddleClick);
}

void TestTray::minimiseCycle()
{
    QFETCH(int, ignoredReason);
    Plovane &a = app();
    MainWindow *window = AppHarness::mainWindow();
    QVERIFY(window->isVisible());
    QVERIFY(!AppHarness::trayIcon().isVisible());

    QElapsedTimer clock;
    // Started before the minimise, so the measured time covers the whole way from the request to
    // the hidden window.
    clock.start();
    window->setWindowState(Qt::WindowMinimized);
    // The window reports the minimise queued; the icon shows at once.
    QVERIFY(QTest::qWaitFor([&] { return AppHarness::trayIcon().isVisible(); }, 5000));
    // The icon appears first and the window goes later, so there is no moment at which the user
    // has neither.
    QVERIFY(window->isVisible());
    QVERIFY(QTest::qWaitFor([&] { return !window->isVisible(); }, 5000));
    const qint64 hiddenAfter = clock.elapsed();
    // The lower bound proves that the hiding is delayed: a window gone after 40 ms would fail, as
    // would one that takes 2000 ms or more.
    QVERIFY2(hiddenAfter >= 110 && hiddenAfter < 2000, qPrintable(QString::number(hiddenAfter)));
    // The one-shot timer is gone once it did its work.
    QVERIFY(QTest::qWaitFor([&] { return a.findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly).isEmpty(); },
                            5000));

    emit AppHarness::trayIcon().activated(QSystemTrayIcon::ActivationReason(ignoredReason));
    // Gives a queued reaction time to run; without the pause, the checks that nothing happened
    // could pass too early.
    QTest::qWait(50);
    QVERIFY(!window->isVisible());
    QVERIFY(AppHarness::trayIcon().isVisible());

    // Emitting the signal stands for a click on the icon. No wait follows, so the window must be
    // back, and the icon gone, when the emit returns.
    emit AppHarness::trayIcon().activated(QSystemTrayIcon::Trigger);
    QVERIFY(window->isVisible());
    QVERIFY(!window->isMinimized());
    QVERIFY(!AppHarness::trayIcon().isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(window));
}

void TestTray::toggleFrameKeepsTheInstanceMark()
{
    MainWindow *window = AppHarness::mainWindow();
    QMenu *debug = menuNamed(window->menuBar(), QStringLiteral("Debug"));
    QAction *toggle = actionNamed(debug, QStringLiteral("Toggle frame"));

    toggle->trigger();
    QVERIFY(!(window->windowFlags() & Qt::FramelessWindowHint));
    QVERIFY(window->menuBar()->isVisible());
    // Changing the flags hides the window, so being visible here shows that the switch also
    // brought it back.
    QVERIFY(window->isVisible());
    toggle->trigger();
    // Compares just these two bits, because a window can carry further flags that are of no
    // interest here.
    QCOMPARE(window->windowFlags() & (Qt::Window | Qt::FramelessWindowHint),
             Qt::Window | Qt::FramelessWindowHint);
    QVERIFY(!window->menuBar()->isVisible());
    QVERIFY(window->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(window));

    // To the tray, then a second start: it finds this window and brings it
    // back.
    window->setWindowState(Qt::WindowMinimized);
    QVERIFY(QTest::qWaitFor([&] { return !window->isVisible(); }, 5000));
    QVERIFY(AppHarness::trayIcon().isVisible());

    QProcess second;
    second.setProcessEnvironment(TestMachine::environment());
    // The second process gets the test machine's environment. Its error output is passed on to the
    // test's own, and its standard output is dropped.
    second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    second.setStandardOutputFile(QProcess::nullDevice());
    second.start(TestMachine::binDir() + QStringLiteral("/zavmo"), QStringList());
    QVERIFY(second.waitForStarted(10000));
    // Waits with the event loop running, so this process can answer the second one meanwhile. A
    // blocking waitForFinished() would keep the window from reacting until the other process had
    // ended.
    QVERIFY(QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, 60000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    // The second start must hand over and leave with success, not stay as another running
    // instance.
    QCOMPARE(second.exitCode(), 0);
    QVERIFY(QTest::qWaitFor([&] { return window->isVisible(); }, 10000));
    QVERIFY(!AppHarness::trayIcon().isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(window));
}

void TestTray::hiddenShortcut()
{
    MainWindow *window = AppHarness::mainWindow();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    // Taken from the present state, so the test holds whether the window starts with or without
    // its frame. The menu bar serves as the sign of which state it is in.
    const bool framed = window->menuBar()->isVisible();
    const auto chord = Qt::ControlModifier | Qt::AltModifier;
    // Ctrl and Alt go with each of the four keys: T, A, M, X pressed in this order make up the
    // whole sequence.
    for (Qt::Key key : {Qt::Key_T, Qt::Key_A, Qt::Key_M, Qt::Key_X})
        QTest::keyClick(window, key, chord);
    QVERIFY(QTest::qWaitFor([&] { return window->menuBar()->isVisible() != framed; }, 5000));
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // The switch shows the window anew, which can cost it the keyboard focus, and the second round
    // of keys has to reach an active window.
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    for (Qt::Key key : {Qt::Key_T, Qt::Key_A, Qt::Key_M, Qt::Key_X})
        QTest::keyClick(window, key, chord);
    QVERIFY(QTest::qWaitFor([&] { return window->menuBar()->isVisible() == framed; }, 5000));
    // Part of the sequence alone does nothing.
    QTest::keyClick(window, Qt::Key_T, chord);
    // T followed directly by X leaves out the two keys between them, so the frame must stay as it
    // was.
    QTest::keyClick(window, Qt::Key_X, chord);
    QTest::qWait(50);
    QCOMPARE(window->menuBar()->isVisible(), framed);
}

void TestTray::helpDocument()
{
    UrlCatcher catcher;
    // Sends file URLs to the catcher's "open" slot, so the click is recorded and no document
    // viewer starts.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    app().onQuestionButtonClicked();
    // Taken back before the first check: a failing check returns at once and would otherwise leave
    // the handler pointing at a catcher that no longer exists.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QCOMPARE(catcher.urls.size(), 1);
    const QUrl url = catcher.urls.first();
    QVERIFY(url.isLocalFile());
    QCOMPARE(url.toLocalFile(), QCoreApplication::applicationDirPath() + QStringLiteral("/help.pdf"));
    // The build puts a real document there.
    QFile pdf(url.toLocalFile());
    QVERIFY(pdf.open(QIODevice::ReadOnly));
    // The head, the size and the end mark together rule out an empty, cut off or placeholder file;
    // trimmed() allows for a line break after the end mark.
    const QByteArray bytes = pdf.readAll();
    QVERIFY(bytes.startsWith("%PDF-"));
    QVERIFY(bytes.size() > 4000);
    QVERIFY(bytes.trimmed().endsWith("%%EOF"));
}

void TestTray::quitAction()
{
    QVERIFY(AppHarness::mainWindow()->isVisible());
    // Removed first, so that finding the key again proves that quitting wrote it.
    AppHarness::settings()->remove(QStringLiteral("Config/RouterMac"));
    AppHarness::quitAction()->trigger();
    // The quit step writes the settings and closes the window.
    QVERIFY(AppHarness::settings()->contains(QStringLiteral("Config/RouterMac")));
    QVERIFY(!AppHarness::mainWindow()->isVisible());
}

int main(int argc, char **argv)
{
    // Registered before exec(), since initTestCase() builds the menus from the registry. The order
    // of these two lines is the order that menus() expects under "Jump".
    registerPage("UITPopup", []() -> AppPage * { return new UITPopup; });
    registerPage("UIDisconnectPrompt", []() -> AppPage * { return new UIDisconnectPrompt; });
    return AppHarness::exec<TestTray>(argc, argv, coreParts());
}

#include "tst_tray.moc"
