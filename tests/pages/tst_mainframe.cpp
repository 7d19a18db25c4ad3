// The main status frame on a simulated PC with a simulated router: the
// password forms and their rules, the switches, the tabs, the buttons that
// open other pages or the router's console, and the developer test page.
#include "tests/pages/MainFrameKit.h"

#include "app/PlovaneSettings.h"
#include "tests/support/RouterOpsKit.h"
#include "tests/support/UrlCatcher.h"
#include "pages/UIMainFrame.h"

#include <QDesktopServices>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>

using namespace RouterOpsKit;

namespace {
// Object names of the password edits, in the order the data rows use: indexes 0 to 2 are the old
// admin password, the new one and its confirmation, indexes 3 and 4 the WiFi password and its
// confirmation.
const char *const kEdits[] = {"edt_1", "edt_2", "edt_3", "edt_4", "edt_5"};
// Exactly 64 hexadecimal digits in mixed case. The rows also cut it to 63 digits and append a "g",
// which keeps the length but breaks the digit rule.
const QString kHex64 = QStringLiteral("0123456789abcdefABCDEF0123456789abcdef0123456789ABCDEF0123456789");
} // namespace

// Drives one main frame that initTestCase() creates and every test shares, so widget state carries
// over from test to test. What init() does reset is the application's values, the recorded pages
// and the simulated router. Qt Test calls init() before each data row as well as before each plain
// test.
class TestMainFrame : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void passwordRules_data();
    void passwordRules();
    void passwordOutcomes_data();
    void passwordOutcomes();
    void switches();
    void tabsAndButtons();
    void resolveFollowsSecurity();
    void testPage_data();
    void testPage();
    void testPageButtons();

private:
    // Looks the button up by object name. Callers use the result unchecked, so the name must exist
    // in the frame.
    QPushButton *button(const char *name) const
    {
        return m_frame->findChild<QPushButton *>(QString::fromLatin1(name));
    }
    QLineEdit *edit(int i) const { return m_frame->findChild<QLineEdit *>(QString::fromLatin1(kEdits[i])); }
    // Sets all five edits. QStringList::value() gives an empty string past the end of the list, so
    // {"admin"} fills edt_1 and empties the other four, whatever an earlier row left there.
    void fill(const QStringList &texts)
    {
        for (int i = 0; i < 5; ++i)
            edit(i)->setText(texts.value(i));
    }
    QStringList edits() const
    {
        QStringList out;
        for (int i = 0; i < 5; ++i)
            out << edit(i)->text();
        return out;
    }
    // Runs the event loop until a message is recorded or 30 seconds are over. A message recorded
    // earlier satisfies it at once, so the record has to be empty before the action under test.
    bool waitForMessage()
    {
        return QTest::qWaitFor([] { return !shownMessages().isEmpty(); }, 30000);
    }

    RouterSim m_sim;
    // Address of the simulated router. It is also the key by which m_sim finds the router's state,
    // requests and faults.
    QString m_router;
    // Becomes null by itself should the application delete the page.
    QPointer<AppPage> m_frame;
    // Receives the http addresses the frame opens, in place of a browser. It is registered by
    // pointer, which is why cleanupTestCase() takes the handler out again.
    UrlCatcher m_urls;
};

// Starts the simulated router, points the application at it and then shows the frame in the main
// window. A QVERIFY that fails here makes Qt Test leave out the test functions.
void TestMainFrame::initTestCase()
{
    Plovane *app = &AppHarness::app();
    m_router = m_sim.addRouter(QJsonObject{{QStringLiteral("ssid"), "tamrix_home"}});
    QVERIFY(!m_router.isEmpty());
    AppHarness::bean()->soapCore()->setHost(m_router);
    // The console is the router's own host name; here a loopback address.
    AppHarness::settings()->setValue(QLatin1String(SettingKeys::RouterHostName), m_router + QStringLiteral(":5000"));
    // From here on QDesktopServices::openUrl() calls the "open" slot of m_urls for http addresses.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &m_urls, "open");

    AppHarness::mainPage() = app->createPage(QStringLiteral("MainFrame"), QVariantMap());
    m_frame = AppHarness::mainPage();
    QVERIFY(m_frame);
    // createPage() is asked by name, so this makes sure that the name led to the page class under
    // test.
    QCOMPARE(m_frame->metaObject()->className(), "UIMainFrame");
    AppHarness::mainWindow()->clientArea()->setMainPage(m_frame);
    AppHarness::mainWindow()->show();
    QVERIFY(QTest::qWaitForWindowExposed(AppHarness::mainWindow()));
}

void TestMainFrame::cleanupTestCase()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
}

// Puts application and router into the same state before each row: open WiFi, admin password
// "admin", no faults and no recorded pages or requests.
void TestMainFrame::init()
{
    Plovane *app = &AppHarness::app();
    app->closePopup();
    // The closed popup goes before the page record is emptied, so the clean-up leaves nothing in
    // the record of the next test.
    flushDeletes();
    openedPages().clear();
    m_sim.clearFaults();
    // Requests still running from the previous test must end first. Otherwise they could be
    // recorded after clearRequests() and be taken for requests of the next test.
    QVERIFY(QTest::qWaitFor([&] { return m_sim.busyConnections() == 0; }, 10000));
    setWlan(QByteArray("{}"));
    setGateways({});
    QVERIFY(m_sim.setRouter(m_router, QJsonObject{{"ssid", "tamrix_home"}, {"security", "None"},
                                                  {"passphrase", ""}, {"adminPassword", "admin"}}));
    m_sim.clearRequests();
    AppHarness::wifiSecurity() = false;
    // A marker value: the outcome rows expect exactly this text wherever no new WiFi password may
    // be stored.
    AppHarness::wifiPassword() = QStringLiteral("stored-before");
}

// Each row gives the edits and the message that must refuse them. The WiFi rows mark out the
// limits: 3 characters are refused and 8 accepted, while 64 characters pass only if all are
// hexadecimal digits.
void TestMainFrame::passwordRules_data()
{
    QTest::addColumn<QStringList>("texts"); // edt_1 .. edt_5
    QTest::addColumn<int>("message");       // refused with this message; 0: sent

    QTest::newRow("nothing") << QStringList() << 120031;
    // The two entries have the same acceptable length and differ in the last character only, so
    // nothing but the comparison can refuse them.
    QTest::newRow("wifi twice differs") << QStringList{"", "", "", "abcdefgh", "abcdefgX"} << 120032;
    QTest::newRow("admin unconfirmed") << QStringList{"admin", "newadmin1", ""} << 120032;
    QTest::newRow("wifi too short") << QStringList{"", "", "", "abc", "abc"} << 110503;
    QTest::newRow("64 not all hex")
        << QStringList{"", "", "", kHex64.left(63) + "g", kHex64.left(63) + "g"} << 110503;
    QTest::newRow("wifi 8 chars") << QStringList{"", "", "", "abcdefgh", "abcdefgh"} << 0;
    QTest::newRow("64 hex") << QStringList{"", "", "", kHex64, kHex64} << 0;
}

// A refused row ends at the return below; an accepted row goes on to check that the passphrase
// arrived at the router.
void TestMainFrame::passwordRules()
{
    QFETCH(QStringList, texts);
    QFETCH(int, message);

    fill(texts);
    button("buttonYes")->click();
    if (message) {
        // Compared straight after the click, without running the event loop, so the refusal has to
        // come from within the click itself.
        QCOMPARE(shownMessages(), QList<int>{message});
        // Refused at once: nothing reaches the router, the edits stay.
        QVERIFY(!QTest::qWaitFor([&] { return m_sim.requestCount(m_router) > 0; }, 300));
        for (int i = 0; i < 5; ++i)
            QCOMPARE(edit(i)->text(), texts.value(i));
        return;
    }
    // Sent: the wait page covers the frame until the router answered.
    QCOMPARE(openedPages().value(0).name, QString::fromLatin1(kAppWait));
    QVERIFY(waitForMessage());
    QVERIFY(actions(m_sim, m_router).contains(QStringLiteral("WLANConfiguration#SetWLANWPAPSKByPassphrase")));
    const RouterSimRequest set = requestsFor(m_sim, m_router, QStringLiteral("SetWLANWPAPSKByPassphrase")).value(0);
    // texts.value(3) is the content of edt_4, which must reach the router unchanged.
    QVERIFY(argList(set).contains(QStringLiteral("NewWPAPassphrase=") + texts.value(3)));
}

// Each row pairs the entered passwords with the message and with three lasting effects: the
// security flag, the stored WiFi password and the router's admin password. The effects are listed
// apart from the message because a reported failure can still leave a change behind.
void TestMainFrame::passwordOutcomes_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<int>("message");
    QTest::addColumn<bool>("secured");
    QTest::addColumn<QString>("storedPassword");
    QTest::addColumn<QString>("routerAdmin");
    QTest::addColumn<QJsonObject>("wlanFail"); // WLAN calls of the PC that fail

    const QJsonObject none;
    // Only a passphrase the router took secures the open WiFi.
    QTest::newRow("old admin only: nothing to change")
        << QStringList{"admin"} << none << 120037 << false << "stored-before" << "admin" << QJsonObject();
    QTest::newRow("new wifi password")
        << QStringList{"", "", "", "new-secret-1", "new-secret-1"} << none << 120037 << true << "new-secret-1"
        << "admin" << QJsonObject();
    QTest::newRow("new admin password")
        << QStringList{"admin", "fresh-admin", "fresh-admin"} << none << 120037 << false << "stored-before"
        << "fresh-admin" << QJsonObject();
    // The router has it, so it is kept, though the change is reported failed.
    QTest::newRow("new wifi password taken, PC not back")
        << QStringList{"", "", "", "new-secret-1", "new-secret-1"}
        << none << 110214 << true << "new-secret-1" << "admin"
        << QJsonObject{{"WlanGetProfile", 1168}};
    QTest::newRow("new wifi password refused")
        << QStringList{"", "", "", "new-secret-1", "new-secret-1"}
        << QJsonObject{{"action", "SetWLANWPAPSKByPassphrase"}, {"kind", "status"}, {"count", -1}} << 110214
        << false << "stored-before" << "admin" << QJsonObject();
    // "Admin" differs from the router's "admin" only in case, so the row also shows that the old
    // password is compared case-sensitively.
    QTest::newRow("wrong old admin")
        << QStringList{"Admin", "fresh-admin", "fresh-admin"} << none << 120034 << false << "stored-before"
        << "admin" << QJsonObject();
    QTest::newRow("router fails")
        << QStringList{"admin", "fresh-admin", "fresh-admin"}
        << QJsonObject{{"action", "ConfigurationStarted"}, {"kind", "status"}, {"count", -1}} << 110214 << false
        << "stored-before" << "admin" << QJsonObject();
}

// Sets up the row's failures, submits the form once and compares the message and what is left in
// the application and in the router.
void TestMainFrame::passwordOutcomes()
{
    QFETCH(QStringList, texts);
    QFETCH(QJsonObject, fault);
    QFETCH(int, message);
    QFETCH(bool, secured);
    QFETCH(QString, storedPassword);
    QFETCH(QString, routerAdmin);
    QFETCH(QJsonObject, wlanFail);

    if (!wlanFail.isEmpty())
        standin::World::update([&](QJsonObject &world) {
            QJsonObject wlan = world.value(QStringLiteral("wlan")).toObject();
            wlan.insert(QStringLiteral("fail"), wlanFail);
            world.insert(QStringLiteral("wlan"), wlan);
        });
    if (!fault.isEmpty()) {
        // The rows leave out which router the fault belongs to; it is added here.
        fault.insert(QStringLiteral("router"), m_router);
        m_sim.addFault(fault);
    }
    fill(texts);
    button("buttonYes")->click();
    QVERIFY(waitForMessage());
    QCOMPARE(shownMessages(), QList<int>{message});
    // Read as soon as the message is there, so the application must have updated its state by the
    // time it reports the outcome.
    QCOMPARE(AppHarness::app().wifiSecurity(), secured);
    QCOMPARE(AppHarness::app().wifiPassword(), storedPassword);
    QCOMPARE(m_sim.router(m_router).value(QStringLiteral("adminPassword")).toString(), routerAdmin);
    // Whatever the outcome, the edits are cleared.
    QCOMPARE(edits(), QStringList(5, QString()));
}

// Follows the three switches through reload, cancel and save. A click changes only the button; the
// settings change when buttonYes3 saves, and buttonNo3 discards by reading them again.
void TestMainFrame::switches()
{
    Plovane *app = &AppHarness::app();
    const char *names[] = {"switch1", "switch2", "switch3"};
    const char *keys[] = {"MinimizeOnClose", "AutoStart", "AutoUpdate"};
    // AutoUpdate on would start update checks: keep it off in the file.
    app->setConfig(QStringLiteral("AutoUpdate"), false);
    app->setConfig(QStringLiteral("MinimizeOnClose"), true);
    app->setConfig(QStringLiteral("AutoStart"), false);
    button("buttonNo3")->click(); // reload from the settings
    const QList<bool> stored{true, false, false};
    for (int i = 0; i < 3; ++i)
        QCOMPARE(button(names[i])->isChecked(), stored[i]);

    // Clicked, then cancelled: back to the stored values, nothing written.
    button("switch1")->click();
    button("switch2")->click();
    // The button is already flipped here while the setting still has its old value: the click
    // alone writes nothing.
    QCOMPARE(app->config(QStringLiteral("MinimizeOnClose")).toBool(), true);
    button("buttonNo3")->click();
    for (int i = 0; i < 3; ++i)
        QCOMPARE(button(names[i])->isChecked(), stored[i]);

    // Clicked, then saved from the settings tab: stored, back on tab 0.
    button("buttonSoftWareSetting")->click();
    auto *stack = m_frame->findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
    QCOMPARE(stack->currentIndex(), 2);
    button("switch1")->click();
    button("switch2")->click();
    button("buttonYes3")->click();
    // Compared with the stored values, the two clicked switches are reversed and the untouched
    // third one stays off.
    const QList<bool> saved{false, true, false};
    for (int i = 0; i < 3; ++i)
        QCOMPARE(app->config(QString::fromLatin1(keys[i])).toBool(), saved[i]);
    // Reads the value through a separate QSettings object, which also fixes the key: AutoStart
    // lies in the group Config.
    QSettings file(AppHarness::settingsFilePath(), QSettings::IniFormat);
    QCOMPARE(file.value(QStringLiteral("Config/AutoStart")).toBool(), true);
    QCOMPARE(stack->currentIndex(), 0);
    QVERIFY(button("buttonRouterState")->isChecked());
    QVERIFY(!button("buttonSoftWareSetting")->isChecked());
}

// Checks the tabs first, then the two signals, the addresses opened in the browser and finally the
// page for a new installation.
void TestMainFrame::tabsAndButtons()
{
    auto *stack = m_frame->findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
    const char *tabs[] = {"buttonRouterState", "buttonPwdSeting", "buttonSoftWareSetting"};
    // Tab 0 comes last on purpose of the order 1, 2, 0: each click then has to change the page,
    // even when tab 0 is current at the start.
    for (int i : {1, 2, 0}) {
        button(tabs[i])->click();
        QCOMPARE(stack->currentIndex(), i);
        QVERIFY(button(tabs[i])->isChecked());
    }

    QSignalSpy closed(m_frame, SIGNAL(closeButtonClicked()));
    QSignalSpy help(m_frame, SIGNAL(questionButtonClicked()));
    button("buttonExit")->click();
    button("buttonQuestion")->click();
    QCOMPARE(closed.count(), 1);
    QCOMPARE(help.count(), 1);

    m_urls.urls.clear();
    button("buttonGotoAdvance")->click();
    button("buttonAttachDevice")->click();
    // The second argument stands in extra parentheses because the macro would otherwise split the
    // braced list at its comma.
    QCOMPARE(m_urls.urls, (QList<QUrl>{QUrl(QStringLiteral("http://%1:5000").arg(m_router)),
                                       QUrl(QStringLiteral("http://%1:5000/attached_devices.htm").arg(m_router))}));

    // A host setting that is more than host[:port] opens nothing.
    const QString key = QLatin1String(SettingKeys::RouterHostName);
    const QVariant kept = AppHarness::settings()->value(key);
    AppHarness::settings()->setValue(key, QStringLiteral("evil@127.0.0.1/x?y"));
    button("buttonGotoAdvance")->click();
    // Restored before the comparison: a failing QCOMPARE returns at once and would leave the
    // altered host to the tests that follow.
    AppHarness::settings()->setValue(key, kept);
    // Still the two addresses from above, so the third click opened nothing.
    QCOMPARE(m_urls.urls.size(), 2);

    if (!hasForm(kInstallConfirm))
        QSKIP("the install confirmation form is not there yet");
    button("buttonInstallNew")->click();
    QCOMPARE(openedPages().value(0).name, QString::fromLatin1(kInstallConfirm));
    QVERIFY(openedPages().value(0).params.isEmpty());
}

// The resolve button is offered only while the WiFi is open, and it leads to the WiFi password
// form.
void TestMainFrame::resolveFollowsSecurity()
{
    Plovane *app = &AppHarness::app();
    QPushButton *resolve = button("buttonResolve");
    app->setWifiSecurity(true);
    // isHidden() asks for the button's own state. isVisible() would also depend on its parents,
    // for example on which tab is current.
    QVERIFY(resolve->isHidden());
    app->setWifiSecurity(false);
    QVERIFY(!resolve->isHidden());

    if (!hasForm(kWlanSecurity))
        QSKIP("the WiFi password form is not there yet");
    resolve->click();
    QCOMPARE(openedPages().value(0).name, QString::fromLatin1(kWlanSecurity));
    QCOMPARE(openedPages().value(0).params, (QVariantMap{{"popupMode", "1"}}));
}

// The expected texts follow from the numbers: 125 minutes are 2 * 60 + 5, and 2048 and 512 divided
// by 1024 give 2.00 and 0.50.
void TestMainFrame::testPage_data()
{
    QTest::addColumn<int>("minutes");
    QTest::addColumn<double>("in");
    QTest::addColumn<double>("out");
    QTest::addColumn<bool>("secured");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("speed");

    QTest::newRow("busy") << 125 << 2048.0 << 512.0 << true << "2hour 5 minute\t\t"
                          << "download 2.00KB/s upload 0.50KB/s";
    QTest::newRow("idle") << 59 << 0.0 << 0.0 << false << "0hour 59 minute\t\t"
                          << "download 0.00KB/s upload 0.00KB/s";
}

void TestMainFrame::testPage()
{
    QFETCH(int, minutes);
    QFETCH(double, in);
    QFETCH(double, out);
    QFETCH(bool, secured);
    QFETCH(QString, time);
    QFETCH(QString, speed);

    Plovane *app = &AppHarness::app();
    // Differs from the name set further down, so that setWifiName() is a real change.
    AppHarness::wifiName() = QStringLiteral("old");
    QScopedPointer<AppPage> page(app->createPage(QStringLiteral("TestMain"), QVariantMap()));
    QVERIFY(page);
    auto label = [&](const char *name) { return page->findChild<QLabel *>(QString::fromLatin1(name)); };

    // The labels follow the application's change notices.
    AppHarness::uptimeMinutes() = minutes;
    // Writing through the harness reference announces nothing, so the value is set first and the
    // signal sent by hand.
    emit app->uptimeMinutesChanged();
    AppHarness::incomingBPS() = in;
    AppHarness::outgoingBPS() = out;
    // Both rates are in place before this single notice, and the one label must show both of them.
    emit app->incomingBPSChanged();
    app->setWifiSecurity(secured);
    // In the "idle" row the flag already has this value from init(), so the notice is sent
    // explicitly instead of relying on a change.
    emit app->wifiSecurityChanged();
    app->setWifiName(QStringLiteral("<i>tamrix</i>"));
    QCOMPARE(label("uptimeLabel")->text(), time);
    QCOMPARE(label("speedLabel")->text(), speed);
    QCOMPARE(label("wifiSecurityLabel")->text(), secured ? QStringLiteral("Yes") : QStringLiteral("No"));
    QCOMPARE(label("wifiNameLabel")->text(), QStringLiteral("<i>tamrix</i>"));
    QCOMPARE(label("wifiNameLabel")->textFormat(), Qt::PlainText);
    QCOMPARE(label("label")->text(), QStringLiteral("Router Name :"));
    page->unload();
}

// Clicks the developer page's buttons one after the other; the page record is emptied between them
// so that each check sees only its own pages.
void TestMainFrame::testPageButtons()
{
    Plovane *app = &AppHarness::app();
    QScopedPointer<AppPage> page(app->createPage(QStringLiteral("TestMain"), QVariantMap()));
    QVERIFY(page);
    auto click = [&](const char *name) {
        page->findChild<QAbstractButton *>(QString::fromLatin1(name))->click();
    };
    QSignalSpy closed(page.data(), SIGNAL(closeButtonClicked()));
    click("closeButton");
    QCOMPARE(closed.count(), 1);

    click("testButton2");
    QCOMPARE(shownMessages(), QList<int>{130004});

    // Test button 1: the test passwords from the settings, then the message.
    openedPages().clear();
    m_sim.setRouter(m_router, QJsonObject{{"adminPassword", "mavrouk38z"}});
    click("testButton1");
    QCOMPARE(openedPages().value(0).name, QString::fromLatin1(kAppWait));
    QVERIFY(waitForMessage());
    QCOMPARE(shownMessages(), QList<int>{130004});
    // Fetched after the message, when the router has taken the new passphrase.
    const QJsonObject router = m_sim.router(m_router);
    QCOMPARE(router.value(QStringLiteral("passphrase")).toString(), QStringLiteral("plumcorridor"));

    if (hasForm(kWlanSecurity)) {
        openedPages().clear();
        click("testButton3");
        QVERIFY(QTest::qWaitFor([] { return !openedPages().isEmpty(); }, 2000));
        QCOMPARE(openedPages().value(0).name, QString::fromLatin1(kWlanSecurity));
        QCOMPARE(openedPages().value(0).params, (QVariantMap{{"popupMode", "1"}}));
    }
    page->unload();
}

int main(int argc, char **argv)
{
    // Starts from the kit's usual parts and adds the bean, which initTestCase() needs to set the
    // SOAP host.
    AppHarness::Parts parts = kitParts();
    parts.bean = true;
    return AppHarness::exec<TestMainFrame, SlotCountingApp>(argc, argv, parts);
}
#include "tst_mainframe.moc"
