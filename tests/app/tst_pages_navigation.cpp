// Opening, replacing and closing popups; messages and waits.
#include "tests/app/PagesFixture.h"

#include "app/AppService.h"
#include "base/AsyncOp.h"

#include <QPushButton>

namespace {
class ProbeOp : public AsyncOp
{
public:
    // Gives the test control over when the operation ends and with which status. Nothing ends it
    // by itself.
    void finish(int status) { notifyFinished(status); }
};

// The callback target of a wait.
class Receiver : public QObject
{
    Q_OBJECT
public:
    int calls = 0;
    // The popup at the moment of the call, kept so that the test can tell whether it was closed
    // before the receiver was called or after.
    QPointer<AppPage> popupAtCall;
public slots:
    // Has to be a real slot with this exact name, because the wait is given the name as a string
    // and not a function pointer.
    void slot_OpReturned()
    {
        ++calls;
        popupAtCall = AppHarness::popup();
    }
};

class UIAppMessage : public JournalPage
{
public:
    // The name becomes the prefix of this page's journal entries, such as AppMessage:load.
    UIAppMessage() : JournalPage("AppMessage") {}
};

// Runs posted calls first and deferred deletions second. processEvents() does not carry out
// deleteLater() when called outside an event loop, so those events are sent explicitly. The order
// matters because the posted calls are what schedule the deletions.
void flush()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
} // namespace

class TestPagesNavigation : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init() { resetPages(); }

    void directWithoutPopup();
    void replaceOrder();
    void queuedWithPopup();
    void nothingToBuild_data();
    void nothingToBuild();
    void redirect_data();
    void redirect();
    void showMessageReplacesAtOnce();
    void closePageQueuesCheck_data();
    void closePageQueuesCheck();
    void pageClosesItselfFromItsHandler();
    void waitFor_data();
    void waitFor();
    void quitIsQueued();
};

void TestPagesNavigation::initTestCase()
{
    // Registered once for the whole run with the application's own loader. The class name is the
    // page name with UI in front, just as TAlpha goes with UITAlpha.
    AppHarness::loader()->registerPageClass(QStringLiteral("UIAppMessage"),
                                           [] () -> AppPage * { return new UIAppMessage; });
}

void TestPagesNavigation::directWithoutPopup()
{
    Plovane &app = AppHarness::app();
    app.navigateTo(QStringLiteral("TAlpha"), QVariantMap());
    // Checked without any flush: with no popup open, navigateTo() has built and shown the page by
    // the time it returns.
    QVERIFY(AppHarness::popup());
    // The application and the client area each have a notion of the current popup, and the two
    // have to agree.
    QCOMPARE(AppHarness::mainWindow()->clientArea()->popup(), AppHarness::popup().data());
    QVERIFY(!AppHarness::popup()->isHidden());
    // The same size as the background image that the style sheet names.
    QCOMPARE(AppHarness::popup()->minimumSize(), QSize(600, 300));
    QVERIFY(AppHarness::popup()->styleSheet().contains(QLatin1String(":/images/nav_bg.png")));
    QCOMPARE(pageLog(), QStringList({"TAlpha:load", "TAlpha:retranslate"}));
}

void TestPagesNavigation::replaceOrder()
{
    Plovane &app = AppHarness::app();
    app.navigateTo(QStringLiteral("TAlpha"), QVariantMap());
    QPointer<AppPage> old = AppHarness::popup();
    pageLog().clear();

    // This call replaces an open popup at once, where navigateTo() would only queue the change.
    app.navigateToSlot(QStringLiteral("TBeta"), QVariantMap());
    // Built before the old one is unloaded; the old one goes later.
    QCOMPARE(pageLog(), QStringList({"TBeta:load", "TBeta:retranslate", "TAlpha:unload"}));
    // Unloaded and hidden, but not yet deleted.
    QVERIFY(old);
    QVERIFY(old->isHidden());
    QVERIFY(AppHarness::popup() && AppHarness::popup() != old);
    // Sends deferred deletions and nothing else, so the old page's end is shown to come from
    // deleteLater().
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!old);
    QCOMPARE(pageLog().last(), QStringLiteral("TAlpha:destroyed"));
}

void TestPagesNavigation::queuedWithPopup()
{
    Plovane &app = AppHarness::app();
    app.navigateTo(QStringLiteral("TAlpha"), QVariantMap());
    QPointer<AppPage> old = AppHarness::popup();
    pageLog().clear();

    app.navigateTo(QStringLiteral("TBeta"), {{QStringLiteral("k"), 7}});
    app.navigateTo(QStringLiteral("TAlpha"), QVariantMap());
    // As a popup is open, both calls are merely posted, and until the event loop runs nothing is
    // built or unloaded.
    QCOMPARE(AppHarness::popup(), old);
    QVERIFY(pageLog().isEmpty());

    // Posted calls run in their order.
    flush();
    // The first call swaps TAlpha for TBeta, the second swaps TBeta for a new TAlpha. Both
    // destroyed entries come last because flush() sends the deletions after the two posted calls
    // have run.
    QCOMPARE(pageLog(), QStringList({"TBeta:load", "TBeta:retranslate", "TAlpha:unload",
                                     "TAlpha:load", "TAlpha:retranslate", "TBeta:unload",
                                     "TAlpha:destroyed", "TBeta:destroyed"}));
    QVERIFY(AppHarness::popup() && AppHarness::popup() != old);
}

void TestPagesNavigation::nothingToBuild_data()
{
    QTest::addColumn<QString>("pageName");
    QTest::newRow("no form") << "TMissing";
    QTest::newRow("form without class") << "TNoClass";
    QTest::newRow("other letter case") << "tbeta";
    QTest::newRow("empty") << "";
}

void TestPagesNavigation::nothingToBuild()
{
    QFETCH(QString, pageName);
    Plovane &app = AppHarness::app();
    app.navigateTo(QStringLiteral("TAlpha"), QVariantMap());
    QPointer<AppPage> shown = AppHarness::popup();
    pageLog().clear();

    // The name is tried both ways. The queued way needs the flush before its outcome can be seen,
    // then the direct one follows.
    app.navigateTo(pageName, QVariantMap());
    flush();
    app.navigateToSlot(pageName, QVariantMap());
    flush();
    QCOMPARE(AppHarness::popup(), shown);
    QVERIFY(!shown->isHidden());
    // No unload entry either: the new page has to exist before the shown one is touched, or a
    // wrong name would cost the user the current popup.
    QVERIFY(pageLog().isEmpty());
}

void TestPagesNavigation::redirect_data()
{
    QTest::addColumn<QString>("target");
    // The journal right after the call, before any event is handled. The next column holds what
    // the event loop adds afterwards.
    QTest::addColumn<QStringList>("atOnce");
    QTest::addColumn<QStringList>("later");
    QTest::addColumn<QString>("shown");
    // TAlpha is loaded, then destroyed without ever getting its texts, and TBeta is built later
    // from the event loop.
    QTest::newRow("elsewhere") << "TBeta" << QStringList({"TAlpha:load", "TAlpha:destroyed"})
                               << QStringList({"TBeta:load", "TBeta:retranslate"}) << "TBeta";
    // A page that names itself as the target is not redirected but shown as usual, and nothing is
    // left for later.
    QTest::newRow("to itself") << "TAlpha" << QStringList({"TAlpha:load", "TAlpha:retranslate"})
                               << QStringList()
                               << "TAlpha";
    // The redirecting page is gone although the target cannot be built, so the application ends up
    // with no popup.
    QTest::newRow("to nothing") << "TMissing" << QStringList({"TAlpha:load", "TAlpha:destroyed"})
                                << QStringList() << QString();
}

void TestPagesNavigation::redirect()
{
    QFETCH(QString, target);
    QFETCH(QStringList, atOnce);
    QFETCH(QStringList, later);
    QFETCH(QString, shown);
    Plovane &app = AppHarness::app();

    app.navigateTo(QStringLiteral("TAlpha"), {{QStringLiteral("redirect"), target}});
    // A redirected page is neither texted, shown nor unloaded.
    QCOMPARE(pageLog(), atOnce);
    // A popup exists at this point only in the row where the page redirects to itself.
    QCOMPARE(bool(AppHarness::popup()), target == QLatin1String("TAlpha"));
    pageLog().clear();
    flush();
    QCOMPARE(pageLog(), later);
    if (shown.isEmpty()) {
        QVERIFY(!AppHarness::popup());
        return;
    }
    QVERIFY(AppHarness::popup());
    QVERIFY(AppHarness::popup()->inherits("AppPage"));
    // The target has to learn from its parameters which page sent the user on.
    if (target != QLatin1String("TAlpha"))
        QCOMPARE(AppHarness::popup()->params().value(QStringLiteral("from")).toString(),
                 QStringLiteral("TAlpha"));
}

void TestPagesNavigation::showMessageReplacesAtOnce()
{
    Plovane &app = AppHarness::app();
    app.navigateTo(QStringLiteral("TAlpha"), QVariantMap());
    pageLog().clear();
    app.showMessage(110000);
    // Replaced without a flush even though a popup was open, unlike navigateTo().
    QCOMPARE(pageLog(), QStringList({"AppMessage:load", "AppMessage:retranslate", "TAlpha:unload"}));
    QVERIFY(AppHarness::popup());
    const QVariant id = AppHarness::popup()->params().value(QStringLiteral("stringId"));
    // The type is checked apart from the value because toInt() would also convert the text
    // "110000" and hide a wrong type.
    QCOMPARE(id.typeId(), int(QMetaType::Int));
    QCOMPARE(id.toInt(), 110000);
}

void TestPagesNavigation::closePageQueuesCheck_data()
{
    QTest::addColumn<bool>("withPopup");
    QTest::newRow("popup shown") << true;
    QTest::newRow("no popup") << false;
}

void TestPagesNavigation::closePageQueuesCheck()
{
    QFETCH(bool, withPopup);
    Plovane &app = AppHarness::app();
    if (withPopup)
        app.navigateTo(QStringLiteral("TAlpha"), QVariantMap());
    pageLog().clear();

    app.closePage();
    QVERIFY(!AppHarness::popup());
    QCOMPARE(pageLog(), withPopup ? QStringList{"TAlpha:unload"} : QStringList());
    // The popup is closed at once, but the presence check is only posted, so the count goes from 0
    // to 1 across the flush.
    QCOMPARE(AppHarness::calls(kPresenceCheck), 0);
    flush();
    QCOMPARE(AppHarness::calls(kPresenceCheck), 1);
    // No popup is left in either row by now, and the check is queued all the same, which brings
    // the count to 2.
    app.closePage();
    flush();
    QCOMPARE(AppHarness::calls(kPresenceCheck), 2);
}

void TestPagesNavigation::pageClosesItselfFromItsHandler()
{
    Plovane &app = AppHarness::app();
    app.navigateTo(QStringLiteral("TAlpha"), QVariantMap());
    QPointer<AppPage> page = AppHarness::popup();
    auto *button = page->findChild<QPushButton *>(QStringLiteral("buttonText"));
    QString seenAfterClose;
    // The page is the context of the connection, so the handler goes away along with it. The
    // button belongs to the page, so deleting the page inside closePage() would destroy the button
    // while its own signal is still running.
    connect(button, &QPushButton::clicked, page, [&app, &seenAfterClose, page] {
        app.closePage();
        // Still a live object until the handler is done.
        seenAfterClose = page->objectName();
    });
    button->click();
    QCOMPARE(seenAfterClose, QStringLiteral("Frame"));
    // Still there after the click has returned, and deleted by the flush that follows.
    QVERIFY(page);
    flush();
    QVERIFY(!page);
}

void TestPagesNavigation::waitFor_data()
{
    QTest::addColumn<QString>("during"); // what happens while the wait page is shown
    QTest::addColumn<int>("calls");
    QTest::newRow("plain") << "" << 1;
    // The receiver no longer exists when the operation finishes, so what counts in this row is
    // that finishing still closes the popup and does not touch the deleted object.
    QTest::newRow("receiver deleted") << "delete" << 0;
    QTest::newRow("page replaced") << "replace" << 1;
}

void TestPagesNavigation::waitFor()
{
    QFETCH(QString, during);
    QFETCH(int, calls);
    Plovane &app = AppHarness::app();
    app.navigateTo(QStringLiteral("TAlpha"), QVariantMap());
    pageLog().clear();

    ProbeOp op;
    auto *receiver = new Receiver;
    // Turns null when the receiver is deleted, which lets the checks below skip the count in that
    // row.
    QPointer<Receiver> guard = receiver;
    app.waitFor(&op, receiver, "slot_OpReturned");
    // Shown at once, replacing the popup.
    QCOMPARE(pageLog(), QStringList({"AppWait:load", "AppWait:retranslate", "TAlpha:unload"}));
    QVERIFY(AppHarness::popup());
    QPointer<AppPage> waitPage = AppHarness::popup();

    if (during == QLatin1String("delete")) {
        delete receiver;
    } else if (during == QLatin1String("replace")) {
        // The wait page is itself a popup, so this replacement is queued and needs the flush
        // before the wait page is gone.
        app.navigateTo(QStringLiteral("TBeta"), QVariantMap());
        flush();
        QVERIFY(!waitPage);
    }
    // Either the wait page or, in the replace row, TBeta. Both have to be closed when the
    // operation ends.
    QPointer<AppPage> before = AppHarness::popup();
    pageLog().clear();

    // The signal is handled before finish() returns, so the checks that follow need no flush.
    op.finish(StatusOk);
    // Whatever popup is shown is closed, then the receiver is called.
    QVERIFY(!AppHarness::popup());
    QCOMPARE(pageLog().size(), 1);
    QVERIFY(pageLog().first().endsWith(QLatin1String(":unload")));
    if (guard) {
        QCOMPARE(guard->calls, calls);
        // Null here means that the receiver already found the popup closed and could open one of
        // its own.
        QVERIFY(!guard->popupAtCall);
    }
    flush();
    QVERIFY(!before);
    QCOMPARE(AppHarness::calls(kPresenceCheck), 1);

    // A later finish of another operation calls no one again.
    ProbeOp other;
    // Connected by hand to the slot that ends a wait, with no new wait begun. If the receiver were
    // still remembered, its count would go from 1 to 2.
    connect(&other, &AsyncOp::finished, &app, &Plovane::onWaitOpFinished);
    other.finish(StatusOk);
    if (guard)
        QCOMPARE(guard->calls, calls);
    // Deleting null does nothing, so the row that already deleted the receiver needs no case of
    // its own.
    delete guard.data();
}

void TestPagesNavigation::quitIsQueued()
{
    // A page asks to quit from its own handler and returns first.
    AppService service(&AppHarness::app());
    service.quit();
    // Still 0 after the call has returned. The quit itself comes from the event loop, which the
    // next line runs for up to two seconds.
    QCOMPARE(AppHarness::calls(kQuit), 0);
    QVERIFY(QTest::qWaitFor([] { return AppHarness::calls(kQuit) == 1; }, 2000));
}

int main(int argc, char **argv)
{
    return AppHarness::exec<TestPagesNavigation, SlotCountingApp>(argc, argv, pagesParts());
}
#include "tst_pages_navigation.moc"
