// The main window in a real window: dragging, minimising, size, the popup
// layer and the native message hook.
#include "tests/app/PagesFixture.h"

#include "router/Bean.h"
#include "router/SoapCore.h"
#include "platform/System.h"

#include <standin/winuser.h>

#include <windows.h>

#include <QPushButton>
#include <QSignalSpy>

namespace {
// The receiver has handled the event when this returns, since sendEvent delivers it directly.
// Local and global must name the same spot, as nothing here derives one from the other. Of the
// last two arguments, the first is the button that changed and the second the buttons still down:
// a release passes LeftButton, then NoButton.
void sendMouse(QEvent::Type type, QWidget *receiver, QPoint local, QPoint global,
               Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(local), QPointF(global), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(receiver, &event);
}
} // namespace

// All functions share one window and one main page, created in initTestCase; init puts pages and
// window state back before each data row. A test that moves the window has to move it back itself.
class TestPagesWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void neverBelowMinimumSize();
    void drag_data();
    void drag();
    void popupCentredAndCovering();
    void minimiseNotice();
    void nativeMessages_data();
    void nativeMessages();

private:
    MainWindow *window() const { return AppHarness::mainWindow(); }
    // Guarded, so it turns null rather than dangling if the page is destroyed.
    QPointer<AppPage> m_main;
};

void TestPagesWindow::initTestCase()
{
    Plovane &app = AppHarness::app();
    m_main = app.createPage(QStringLiteral("TAlpha"), QVariantMap());
    QVERIFY(m_main);
    AppHarness::mainWindow()->clientArea()->setMainPage(m_main);
    AppHarness::mainPage() = m_main;
    // Changing the flags of a visible widget hides it, so this comes before show().
    window()->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    window()->move(100, 100);
    window()->show();
    QVERIFY(QTest::qWaitForWindowExposed(window()));
}

void TestPagesWindow::init()
{
    // A test that stops at a failed check can leave a popup open or the window minimised, so each
    // row starts by undoing both and letting queued work run.
    resetPages();
    window()->setWindowState(Qt::WindowNoState);
    QCoreApplication::processEvents();
}

void TestPagesWindow::cleanupTestCase()
{
    // System and the SOAP client outlive the container by design.
    Bean *bean = AppHarness::bean();
    if (!bean)
        return;
    // Both pointers are fetched while the bean still exists, because it is the only way to them
    // here; they are deleted after it.
    QObject *system = bean->system();
    QObject *soapCore = bean->soapCore();
    delete bean;
    delete soapCore;
    delete system;
}

void TestPagesWindow::neverBelowMinimumSize()
{
    // Both sizes asked for lie under the minimum of 960 by 700. Waiting for the width is enough,
    // and the checks after it cover the height and the outer window.
    window()->resize(400, 300);
    QVERIFY(QTest::qWaitFor([&] { return window()->clientArea()->width() >= 960; }, 2000));
    QVERIFY(window()->clientArea()->width() >= 960);
    QVERIFY(window()->clientArea()->height() >= 700);
    QVERIFY(window()->width() >= 960 && window()->height() >= 700);
}

void TestPagesWindow::drag_data()
{
    QTest::addColumn<QString>("pressOn"); // empty: the page's background
    QTest::addColumn<bool>("popup");
    // The distance in pixels that the window must follow a 30 pixel drag to the right; 0 means
    // that it must stay where it is.
    QTest::addColumn<int>("moved");
    QTest::newRow("background") << "" << false << 30;
    QTest::newRow("label") << "labelText" << false << 30;
    QTest::newRow("button") << "buttonText" << false << 0;
    // With a popup on top, the main page's button is out of reach.
    QTest::newRow("covered button") << "buttonText" << true << 30;
}

void TestPagesWindow::drag()
{
    QFETCH(QString, pressOn);
    QFETCH(bool, popup);
    QFETCH(int, moved);
    Plovane &app = AppHarness::app();
    if (popup) {
        app.navigateTo(QStringLiteral("TBeta"), QVariantMap());
        QVERIFY(AppHarness::popup());
    }
    QWidget *target = pressOn.isEmpty() ? m_main.data() : m_main->findChild<QWidget *>(pressOn);
    QVERIFY(target);
    // A point of the target outside the popup's middle of the area.
    const QPoint local = pressOn.isEmpty() ? QPoint(5, m_main->height() - 5) : target->rect().center();
    // childAt() below looks up widgets in window coordinates, so the point is translated first.
    const QPoint inWindow = target->mapTo(window(), local);
    // The spy watches the main page's button in every row, which also proves that a press
    // elsewhere, or on the popup layer, does not reach it.
    QSignalSpy pressed(m_main->findChild<QPushButton *>(QStringLiteral("buttonText")),
                       &QPushButton::pressed);

    // As the window system would: to the top widget under the point, which
    // keeps the mouse until the release; unaccepted events go to its parents.
    QWidget *receiver = window()->childAt(inWindow);
    QVERIFY(receiver);
    // The positions are taken before the press. Once the window follows the mouse, mapToGlobal()
    // would include the distance already moved, and the 30 pixels would be counted twice.
    const QPoint start = window()->pos();
    const QPoint at = receiver->mapFrom(window(), inWindow);
    const QPoint globalAt = receiver->mapToGlobal(at);
    sendMouse(QEvent::MouseButtonPress, receiver, at, globalAt, Qt::LeftButton, Qt::LeftButton);
    sendMouse(QEvent::MouseMove, receiver, at + QPoint(30, 0), globalAt + QPoint(30, 0),
              Qt::NoButton, Qt::LeftButton);
    sendMouse(QEvent::MouseButtonRelease, receiver, at + QPoint(30, 0), globalAt + QPoint(30, 0),
              Qt::LeftButton, Qt::NoButton);
    // A move can be polled for, but its absence cannot, so the rows with 0 wait a fixed time
    // before comparing.
    if (moved)
        QVERIFY(QTest::qWaitFor([&] { return window()->pos() != start; }, 2000));
    else
        QTest::qWait(100);
    QCOMPARE(window()->pos(), start + QPoint(moved, 0));
    QCOMPARE(pressed.count(), pressOn == QLatin1String("buttonText") && !popup ? 1 : 0);
    // The next row and the other tests start from the place chosen in initTestCase.
    window()->move(100, 100);
    QVERIFY(QTest::qWaitFor([&] { return window()->pos() == QPoint(100, 100); }, 2000));
}

void TestPagesWindow::popupCentredAndCovering()
{
    Plovane &app = AppHarness::app();
    app.navigateTo(QStringLiteral("TBeta"), QVariantMap());
    QPointer<AppPage> popup = AppHarness::popup();
    QVERIFY(popup);
    QVERIFY(QTest::qWaitFor([&] { return popup->isVisible(); }, 2000));
    ClientArea *area = window()->clientArea();
    // The popup's rectangle in the coordinates of the client area, worked out anew at each call
    // because the layout may still change.
    auto inArea = [&] { return QRect(popup->mapTo(area, QPoint(0, 0)), popup->size()); };
    // The layout settles in a later turn of the event loop.
    QVERIFY(QTest::qWaitFor([&] { return inArea().center() == area->rect().center(); }, 2000));
    QCOMPARE(inArea().size(), QSize(600, 300));
    // The popup layer is on top of the main page.
    QWidget *atCorner = area->childAt(5, 5);
    // In an area of at least 960 by 700, a centred popup of 600 by 300 begins no nearer than (180,
    // 200). The point (5, 5) is therefore outside it, and what is found there belongs to the layer
    // around it.
    QVERIFY(atCorner && !m_main->isAncestorOf(atCorner) && atCorner != m_main);

    // Replaced: the old one hidden at once, destroyed later.
    app.navigateToSlot(QStringLiteral("TAlpha"), QVariantMap());
    QVERIFY(popup && popup->isHidden());
    // Delivers the pending deleteLater() now; only then does the guarded pointer turn null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!popup);

    // Without a popup the main page is on top again.
    app.closePopup();
    QWidget *again = area->childAt(m_main->findChild<QWidget *>(QStringLiteral("buttonText"))
                                       ->mapTo(area, QPoint(2, 2)));
    QCOMPARE(again, m_main->findChild<QWidget *>(QStringLiteral("buttonText")));
}

void TestPagesWindow::minimiseNotice()
{
    AppHarness::resetCalls();
    window()->setWindowState(Qt::WindowMinimized);
    // Queued: nothing yet.
    QCOMPARE(AppHarness::calls(kMinimised), 0);
    QVERIFY(QTest::qWaitFor([&] { return AppHarness::calls(kMinimised) == 1; }, 2000));
    // Leaves time for a surplus second notice to arrive before the exact count is checked.
    QTest::qWait(100);
    QCOMPARE(AppHarness::calls(kMinimised), 1);

    window()->setWindowState(Qt::WindowNoState);
    QTest::qWait(50);
    window()->setWindowState(Qt::WindowMinimized);
    QVERIFY(QTest::qWaitFor([&] { return AppHarness::calls(kMinimised) == 2; }, 2000));

    // Restoring and maximising are state changes too, but must not count, so the total stays at 2.
    window()->setWindowState(Qt::WindowNoState);
    window()->setWindowState(Qt::WindowMaximized);
    window()->setWindowState(Qt::WindowNoState);
    QTest::qWait(100);
    QCOMPARE(AppHarness::calls(kMinimised), 2);
}

void TestPagesWindow::nativeMessages_data()
{
    QTest::addColumn<uint>("message");
    QTest::addColumn<quint64>("wParam");
    // Both what the hook must return and whether the message must lead to an activation.
    QTest::addColumn<bool>("handled");
    QTest::newRow("second instance") << uint(WM_USER + 400) << quint64(0) << true;
    QTest::newRow("power broadcast") << uint(WM_POWERBROADCAST) << quint64(PBT_APMPOWERSTATUSCHANGE)
                                     << false;
    QTest::newRow("other") << uint(WM_USER + 1) << quint64(0) << false;
}

void TestPagesWindow::nativeMessages()
{
    QFETCH(uint, message);
    QFETCH(quint64, wParam);
    QFETCH(bool, handled);
    // Created only if no earlier row has done so; cleanupTestCase deletes it.
    if (!AppHarness::bean())
        AppHarness::bean() = new Bean(QStringLiteral("PlovaneInstance_4673"));
    AppHarness::resetCalls();

    MSG msg{};
    msg.hwnd = reinterpret_cast<HWND>(window()->winId());
    msg.message = message;
    msg.wParam = WPARAM(wParam);
    QCOMPARE(standin::deliverMessage(window()->windowHandle(), msg), handled);
    // The activation is handed on queued.
    QCOMPARE(AppHarness::calls(kActivated), 0);
    // Runs the queued call, so the count goes from 0 to 1 for the activation message.
    QCoreApplication::processEvents();
    QCOMPARE(AppHarness::calls(kActivated), handled ? 1 : 0);

    // Posted, it reaches the same hook; an activation posted after it marks
    // when it has been delivered, messages keeping their order.
    AppHarness::resetCalls();
    QVERIFY(PostMessageW(msg.hwnd, message, msg.wParam, 0));
    QVERIFY(PostMessageW(msg.hwnd, WM_USER + 400, 0, 0));
    // The marker accounts for one activation and a handled message for another: 2 in the first
    // row, 1 in the others.
    const int expected = handled ? 2 : 1;
    QVERIFY(QTest::qWaitFor([&] { return AppHarness::calls(kActivated) >= expected; }, 5000));
    // The wait stops as soon as the count is reached; one more turn lets a surplus activation
    // show.
    QCoreApplication::processEvents();
    QCOMPARE(AppHarness::calls(kActivated), expected);
}

int main(int argc, char **argv)
{
    return AppHarness::exec<TestPagesWindow, SlotCountingApp>(argc, argv, pagesParts());
}
#include "tst_pages_window.moc"
