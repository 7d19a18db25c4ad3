// The wizard's form pages: the WAN choice and entry forms, the WiFi
// password form and its message, the WiFi question and the completion page.
// None of them talks to the router; the pages they lead to are stand-ins
// unless a test follows the road.
#include "tests/pages/WizardKit.h"

#include <QKeyEvent>
#include <QSignalSpy>

namespace {

// The digit run has 22 characters, so three copies give 66 and left(64) cuts that to a key of
// exactly 64 hex digits. A given odd character replaces the one at index 30, so the length stays
// 64 and only the character set is broken.
QString hex64(QChar odd = QChar())
{
    QString s = QStringLiteral("0123456789abcdefABCDEF").repeated(3).left(64);
    if (!odd.isNull())
        s[30] = odd;
    return s;
}

// Presses a button of the current popup by object name. A disabled button would ignore click()
// silently, so that is checked first and the name is reported. QVERIFY2 returns from this helper
// only: the calling test goes on, already marked as failed.
void click(const char *button)
{
    QPushButton *b = popupChild<QPushButton>(button);
    QVERIFY2(b, button);
    QVERIFY2(b->isEnabled(), button);
    b->click();
}

// Sends the key straight to the popup, not to whichever field has the focus, so it is the page's
// own key handling that answers. sendEvent delivers before it returns; no key release follows.
void pressKey(int key)
{
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(AppHarness::popup().data(), &event);
}

} // namespace

// A test opens a page with open(), works its controls and, where the page leads on, reads the
// destination with followTo(). The language, the WiFi settings and the page stubs belong to the
// application and outlive a single test, hence the resets in init() and cleanup().
class TestWizardForms : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void wanSelect_data();
    void wanSelect();
    void wanStaticPassesFieldsAsTyped_data();
    void wanStaticPassesFieldsAsTyped();
    void wanDialSteps();
    void wanDialModifyThenNextNavigatesAtOnce();
    void wifiPasswordRule_data();
    void wifiPasswordRule();
    void wifiFormOkFollowsEquality();
    void wifiFormBack_data();
    void wifiFormBack();
    void invalidPasswordReturnsToAPlainForm_data();
    void invalidPasswordReturnsToAPlainForm();
    void setupGuideChoices();
    void completionNamesTheNetworkAndBeginsUserMode();

private:
    void open(const QString &page, const QVariantMap &params = QVariantMap());
    QVariantMap followTo(const QString &stub);
};

void TestWizardForms::initTestCase()
{
    // The Chinese texts are the expected values of the language tests. If loading fails here, Qt
    // Test runs none of the test functions.
    QVERIFY(AppHarness::loadLanguageFile(QStringLiteral(":/lang/zh.txt"), AppHarness::zhTexts()));
}

void TestWizardForms::init()
{
    closeAll();
    app().setLanguage(QStringLiteral("en"));
    stubWizardPages(wizardTargets());
}

void TestWizardForms::cleanup()
{
    closeAll();
    // Some tests switch to Chinese halfway and a failed check returns at once, so the language is
    // put back here, where Qt Test comes even after a failure.
    app().setLanguage(QStringLiteral("en"));
}

void TestWizardForms::open(const QString &page, const QVariantMap &params)
{
    // Every wizard target but the page under test is stubbed, so that page is the real one and
    // whatever it leads to only records its parameters.
    stubWizardPages([&] {
        QStringList others = wizardTargets();
        others.removeAll(page);
        return others;
    }());
    app().navigateTo(page, params);
    QVERIFY(AppHarness::popup());
    QCOMPARE(popupName(), page);
}

// Waits for the stand-in of the next page and returns its parameters.
QVariantMap TestWizardForms::followTo(const QString &stub)
{
    // Failures come back as a map with an "error" entry instead of stopping here. No expected map
    // has that key, so the caller's comparison fails and prints the reason, even where empty
    // parameters are expected.
    if (!waitForStub(5000))
        return {{QStringLiteral("error"), QStringLiteral("no page opened")}};
    if (popupName() != stub)
        return {{QStringLiteral("error"), popupName()}};
    return AppHarness::popup()->params();
}

void TestWizardForms::wanSelect_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QVariantMap>("params");
    // DHCP needs no further input, so it goes directly to saving with its connection type. The
    // other two choices open their entry form and pass nothing.
    QTest::newRow("DHCP") << "dhcpButton" << "WanSave" << vmap({{"ConnectionType", "dhcp"}});
    QTest::newRow("static") << "staticButton" << "WanStatic" << QVariantMap();
    QTest::newRow("dial") << "dialButton" << "WanDial" << QVariantMap();
}

void TestWizardForms::wanSelect()
{
    QFETCH(QString, button);
    QFETCH(QString, target);
    QFETCH(QVariantMap, params);
    open(QStringLiteral("WanSelect"));
    // The temporary byte array lives until the end of the full expression, so the pointer is valid
    // throughout the call.
    click(button.toLatin1().constData());
    QCOMPARE(followTo(target), params);
}

void TestWizardForms::wanStaticPassesFieldsAsTyped_data()
{
    QTest::addColumn<QStringList>("fields"); // ip, mask, gateway, dns1, dns2
    QTest::newRow("all empty") << QStringList{"", "", "", "", ""};
    QTest::newRow("as typed, nothing checked")
        << QStringList{" 10.0.0.7", "255.255.255.0", "not an address", "1.1.1.1", ""};
}

void TestWizardForms::wanStaticPassesFieldsAsTyped()
{
    QFETCH(QStringList, fields);
    open(QStringLiteral("WanStatic"));
    const char *edits[] = {"ipEdit", "maskEdit", "gatewayEdit", "dns1Edit", "dns2Edit"};
    // Empty columns are not typed at all. An untouched field must still arrive under its key as an
    // empty text, as the map below expects for all five.
    for (int i = 0; i < 5; ++i)
        if (!fields.at(i).isEmpty())
            typeInto(edits[i], fields.at(i));
    click("nextButton");
    QCOMPARE(followTo(QStringLiteral("WanSave")),
             vmap({{"ConnectionType", "static"},
                   {"ExternalIPAddress", fields.at(0)},
                   {"SubnetMask", fields.at(1)},
                   {"DefaultGateway", fields.at(2)},
                   {"PrimaryDNS", fields.at(3)},
                   {"SecondaryDNS", fields.at(4)}}));
}

// The dial form has two steps on one page: entry, where Next waits for both fields, then a check
// with the fields locked and the edit button shown. Only the second Next navigates.
void TestWizardForms::wanDialSteps()
{
    open(QStringLiteral("WanDial"));
    // Kept to prove later that the first Next stays on this very page object and does not open a
    // new page of the same kind.
    QPointer<AppPage> page = AppHarness::popup();
    auto *next = popupChild<QPushButton>("nextButton");
    auto *modify = popupChild<QPushButton>("editButton");
    auto *account = popupChild<QLineEdit>("accountEdit");
    auto *password = popupChild<QLineEdit>("passwordEdit");
    auto *prompt = popupChild<QLabel>("promptLabel");
    QVERIFY(next && modify && account && password && prompt);
    QCOMPARE(prompt->text(), app().text(130001));
    QVERIFY(!next->isEnabled());
    QVERIFY(modify->isHidden());

    typeInto("accountEdit", QStringLiteral("user@isp"));
    QVERIFY(!next->isEnabled());
    // The markup characters must reach the save page exactly as typed, with no escaping.
    typeInto("passwordEdit", QStringLiteral("s3cret&<x>"));
    QVERIFY(next->isEnabled());
    // Clearing one field must disable Next again, so the button follows the present contents and
    // not just the first time both were filled.
    typeInto("accountEdit", QString());
    QVERIFY(!next->isEnabled());
    typeInto("accountEdit", QStringLiteral("user@isp"));
    QVERIFY(next->isEnabled());

    // First Next: the check step, on the same page.
    next->click();
    settle();
    QCOMPARE(AppHarness::popup().data(), page.data());
    QCOMPARE(prompt->text(), app().text(130006));
    QVERIFY(!account->isEnabled());
    QVERIFY(!password->isEnabled());
    QVERIFY(!modify->isHidden());
    QVERIFY(next->isEnabled());

    // The prompt keeps its step across a change of language.
    app().setLanguage(QStringLiteral("zh"));
    QCOMPARE(prompt->text(), AppHarness::zhTexts().value(130006));
    // A missing text would read as empty on the expected side, so an empty prompt could pass the
    // comparison above. This rules that out.
    QVERIFY(!prompt->text().isEmpty());
    app().setLanguage(QStringLiteral("en"));

    next->click();
    QCOMPARE(followTo(QStringLiteral("WanSave")),
             vmap({{"ConnectionType", "pppoe"}, {"ISPLoginname", "user@isp"}, {"ISPPassword", "s3cret&<x>"}}));
}

// Editing after the check step unlocks the fields but does not start the two steps over: the
// prompt stays at 130006 and the following Next goes straight to saving. The account is the newly
// typed "second", while the untouched password "pw" is kept.
void TestWizardForms::wanDialModifyThenNextNavigatesAtOnce()
{
    open(QStringLiteral("WanDial"));
    typeInto("accountEdit", QStringLiteral("first"));
    typeInto("passwordEdit", QStringLiteral("pw"));
    click("nextButton");
    click("editButton");
    QVERIFY(popupChild<QLineEdit>("accountEdit")->isEnabled());
    QVERIFY(popupChild<QPushButton>("editButton")->isHidden());
    QCOMPARE(popupChild<QLabel>("promptLabel")->text(), app().text(130006));
    typeInto("accountEdit", QStringLiteral("second"));
    click("nextButton");
    QCOMPARE(followTo(QStringLiteral("WanSave")),
             vmap({{"ConnectionType", "pppoe"}, {"ISPLoginname", "second"}, {"ISPPassword", "pw"}}));
}

// The rows sit on both sides of each limit: 7 is refused and 8 accepted, 63 accepted and 65
// refused. At 64 the characters decide: all hex digits pass, while a single 'g' among them fails.
void TestWizardForms::wifiPasswordRule_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("target");
    QTest::newRow("3 characters") << "abc" << "WlanInvalidPassword";
    QTest::newRow("7 characters") << "abcdefg" << "WlanInvalidPassword";
    QTest::newRow("8 characters") << "abcdefgh" << "RouterWlanSave";
    QTest::newRow("63 characters") << QString(63, QLatin1Char('x')) << "RouterWlanSave";
    QTest::newRow("64 hex digits") << hex64() << "RouterWlanSave";
    QTest::newRow("64 with one non-hex") << hex64(QLatin1Char('g')) << "WlanInvalidPassword";
    QTest::newRow("65 characters") << QString(65, QLatin1Char('a')) << "WlanInvalidPassword";
}

void TestWizardForms::wifiPasswordRule()
{
    QFETCH(QString, password);
    QFETCH(QString, target);
    open(QStringLiteral("RouterWlanSecurity"));
    typeInto("passwordEdit1", password);
    // Both fields get the same text, which enables OK, so the password rule alone decides the
    // target.
    typeInto("passwordEdit2", password);
    click("okButton");
    const QVariantMap params = followTo(target);
    // Only an accepted password travels on; the message page receives no parameters, so the
    // refused text is not handed over.
    if (target == QLatin1String("RouterWlanSave"))
        QCOMPARE(params, vmap({{"wifiPassword", password}}));
    else
        QCOMPARE(params, QVariantMap());
}

void TestWizardForms::wifiFormOkFollowsEquality()
{
    open(QStringLiteral("RouterWlanSecurity"));
    QPointer<AppPage> page = AppHarness::popup();
    auto *ok = popupChild<QPushButton>("okButton");
    QVERIFY(!ok->isEnabled()); // both empty, yet disabled at first

    // Return does nothing while OK is disabled.
    typeInto("passwordEdit1", QStringLiteral("abcdefgh"));
    QVERIFY(!ok->isEnabled());
    pressKey(Qt::Key_Return);
    settle();
    QCOMPARE(AppHarness::popup().data(), page.data());

    // Differs from the first field only in the case of its last letter, so the comparison has to
    // be case-sensitive.
    typeInto("passwordEdit2", QStringLiteral("abcdefgH"));
    QVERIFY(!ok->isEnabled());
    typeInto("passwordEdit2", QStringLiteral("abcdefgh"));
    QVERIFY(ok->isEnabled());

    // The keypad's Enter is not Return.
    pressKey(Qt::Key_Enter);
    settle();
    QCOMPARE(AppHarness::popup().data(), page.data());

    // With equal fields Return does the work of OK, including the rule check and the password
    // parameter.
    pressKey(Qt::Key_Return);
    QCOMPARE(followTo(QStringLiteral("RouterWlanSave")), vmap({{"wifiPassword", "abcdefgh"}}));
}

// Going back closes the form only when popupMode is exactly the text "1"; otherwise it opens the
// setup guide. "01" and " 1" would equal 1 as numbers, so these rows show that the text itself is
// compared. Escape and the button must agree in both modes.
void TestWizardForms::wifiFormBack_data()
{
    QTest::addColumn<QVariantMap>("params");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<bool>("byEscape");
    QTest::newRow("over the main frame") << vmap({{"popupMode", "1"}}) << true << false;
    QTest::newRow("over the main frame, Escape") << vmap({{"popupMode", "1"}}) << true << true;
    QTest::newRow("inside the wizard") << QVariantMap() << false << false;
    QTest::newRow("inside the wizard, Escape") << QVariantMap() << false << true;
    QTest::newRow("popupMode 01") << vmap({{"popupMode", "01"}}) << false << false;
    QTest::newRow("popupMode ' 1'") << vmap({{"popupMode", " 1"}}) << false << false;
}

void TestWizardForms::wifiFormBack()
{
    QFETCH(QVariantMap, params);
    QFETCH(bool, closes);
    QFETCH(bool, byEscape);
    open(QStringLiteral("RouterWlanSecurity"), params);
    if (byEscape)
        pressKey(Qt::Key_Escape);
    else
        click("backButton");
    if (closes) {
        // Closing opens no next page to wait for, so pending events are run before the popup is
        // expected to be gone.
        settle();
        QVERIFY(!AppHarness::popup());
        return;
    }
    QCOMPARE(followTo(QStringLiteral("WlanSetupGuide")), QVariantMap());
}

void TestWizardForms::invalidPasswordReturnsToAPlainForm_data()
{
    QTest::addColumn<int>("key"); // 0: the button
    QTest::newRow("OK") << 0;
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Escape") << int(Qt::Key_Escape);
}

void TestWizardForms::invalidPasswordReturnsToAPlainForm()
{
    QFETCH(int, key);
    // Opened over the main frame; an invalid password loses that mode.
    open(QStringLiteral("RouterWlanSecurity"), vmap({{"popupMode", "1"}}));
    // A shorter stub list than open() sets: the message page and the password form are left out,
    // because the test walks through both real pages and back.
    stubWizardPages({QStringLiteral("RouterWlanSave"), QStringLiteral("WlanSetupGuide")});
    typeInto("passwordEdit1", QStringLiteral("abc"));
    typeInto("passwordEdit2", QStringLiteral("abc"));
    // The old popup is remembered before the click, so the wait can tell the new page from the one
    // it replaces.
    QPointer<AppPage> form = AppHarness::popup();
    click("okButton");
    QVERIFY(waitForPopupChange(form, 5000));
    QCOMPARE(popupName(), QStringLiteral("WlanInvalidPassword"));
    QPointer<AppPage> message = AppHarness::popup();
    if (key)
        pressKey(key);
    else
        click("okButton");
    QVERIFY(waitForPopupChange(message, 5000));
    QCOMPARE(popupName(), QStringLiteral("RouterWlanSecurity"));
    // The new form has lost popupMode and its fields are empty. Back therefore leads to the setup
    // guide below, where the form first opened would have closed.
    QCOMPARE(AppHarness::popup()->params(), QVariantMap());
    QCOMPARE(popupChild<QLineEdit>("passwordEdit1")->text(), QString());
    click("backButton");
    QCOMPARE(followTo(QStringLiteral("WlanSetupGuide")), QVariantMap());
}

void TestWizardForms::setupGuideChoices()
{
    open(QStringLiteral("WlanSetupGuide"));
    click("nowButton");
    QCOMPARE(followTo(QStringLiteral("RouterWlanSecurity")), QVariantMap());
    closeAll();

    // Starts from a secured network with a password, so that choosing later has something to
    // reset.
    app().setWifiSecurity(true);
    app().setWifiPassword(QStringLiteral("oldpassword"));
    open(QStringLiteral("WlanSetupGuide"));
    // Created after the settings above, so the one signal counted is the switch to no security
    // made by the button.
    QSignalSpy security(AppHarness::appService().data(), &AppService::wifiSecurityChanged);
    click("laterButton");
    QCOMPARE(followTo(QStringLiteral("RouterSetupComplete")), QVariantMap());
    QCOMPARE(app().wifiSecurity(), false);
    QCOMPARE(security.count(), 1);
    QVERIFY(app().wifiPassword().isEmpty());
    // The password must be empty but not null: QString tells the two apart, although they compare
    // equal.
    QVERIFY(!app().wifiPassword().isNull());
}

void TestWizardForms::completionNamesTheNetworkAndBeginsUserMode()
{
    // A router-supplied name lands in a rich-text label: escaped.
    const QString oldName = app().wifiName();
    app().setWifiName(QStringLiteral("tamrix<b>&7"));
    // Stopped beforehand, so a running timer at the end can only have been started by the
    // completion page.
    AppHarness::uptimeTimer().stop();
    open(QStringLiteral("RouterSetupComplete"));
    auto *prompt = popupChild<QLabel>("promptLabel");
    QVERIFY(prompt);
    QCOMPARE(prompt->text(), AppHarness::enTexts().value(130012).arg(QStringLiteral("tamrix&lt;b&gt;&amp;7")));
    app().setLanguage(QStringLiteral("zh"));
    // The prompt is built again on a language change, and the network name must be filled in and
    // escaped again too.
    QCOMPARE(prompt->text(), AppHarness::zhTexts().value(130012).arg(QStringLiteral("tamrix&lt;b&gt;&amp;7")));
    app().setLanguage(QStringLiteral("en"));

    click("okButton");
    settle();
    QVERIFY(!AppHarness::popup());
    QVERIFY(AppHarness::uptimeTimer().isActive());
    // The timer and the WiFi name are shared application state, so both are put back for whatever
    // runs next.
    AppHarness::uptimeTimer().stop();
    app().setWifiName(oldName);
}

int main(int argc, char **argv)
{
    return AppHarness::exec<TestWizardForms>(argc, argv, AppHarness::realPages());
}

#include "tst_wizard_forms.moc"
