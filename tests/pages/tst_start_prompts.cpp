// The prompt, message, help, setup entry and router selection pages, driven
// through the application object and its page loader.
#include "tests/pages/StartPagesKit.h"
#include "tests/support/ObjectCensus.h"

#include "base/RawText.h"

#include <QMovie>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextDocument>

namespace {

// The simulated networks and profiles in the disconnect tests repeat this name and address as
// literals. A change here has to be made there too, or the configured profile no longer matches
// the one the reconnection looks for.
const QString kHomeSsid = QStringLiteral("tamrix_home");
const QString kHomeMac = QStringLiteral("A0B1C2000A01");

// Both arguments are strings, so swapping them still compiles: the address comes first, the
// profile name second.
void setConfigured(const QString &mac, const QString &profile)
{
    AppHarness::app().setConfig(QStringLiteral("WlanProfileName"), profile);
    AppHarness::app().setConfig(QStringLiteral("RouterMac"), mac);
    // The application holds a Wi-Fi name of its own, which routerNameShownAsText() sets directly.
    // It is reset last, once the new profile name is in place, so that prompts naming the router
    // do not keep an earlier test's name.
    AppHarness::app().resetWifiName();
}

// Syncs before reading, so a test compares what has reached the settings store and not a change
// still pending. After one call, further keys can be read with storedSetting() alone, as
// welcomeNextForgetsRouter() does.
QString storedAfterSync(const QString &key)
{
    AppHarness::settings()->sync();
    return storedSetting(key);
}

// The address is passed as raw bytes, not as hex text: six bytes for each entry in routerSelect().
// The name is the same in each entry, so only the address tells two entries apart.
QVariantMap ssidEntry(const QByteArray &mac)
{
    return {{QStringLiteral("ssid"), QStringLiteral("tamrix_new")}, {QStringLiteral("mac"), mac}};
}

// What a label shows, as a reader sees it.
QString shownText(const QLabel *label)
{
    const Qt::TextFormat format = label->textFormat();
    // Follows QLabel's own choice. Text in automatic format with no recognised tag is shown
    // literally, so an escaped ampersand comes back here with its escape still visible, and the
    // comparison with the real name fails as it should.
    if (format == Qt::PlainText || (format == Qt::AutoText && !Qt::mightBeRichText(label->text())))
        return label->text();
    // The document resolves entities and folds white space as the label's rich text does. A name
    // holding a carriage return and line feed therefore comes back with a single blank in their
    // place.
    QTextDocument doc;
    doc.setHtml(label->text());
    return doc.toPlainText();
}

// QVERIFY2 returns from this helper alone. A missing button marks the test as failed, but the
// calling test still goes on with its next line.
void click(const char *button)
{
    auto *b = popupChild<QAbstractButton>(button);
    QVERIFY2(b, button);
    b->click();
}

} // namespace

// Qt Test finds the tests through the private slots: a slot ending in _data supplies the rows for
// the slot of the same name, which then runs once per row. Renaming one of a pair without the
// other cuts the link between them.
class TestStartPrompts : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void message_data();
    void message();
    void waitPage();
    void callHelp_data();
    void callHelp();
    void newRouterConfirm();
    void installConfirm();
    void welcome_data();
    void welcome();
    void welcomeNextForgetsRouter();
    void routerSelect();
    void disconnectPrompt_data();
    void disconnectPrompt();
    void disconnectPromptLeftWhileReconnecting();
    void routerNameShownAsText_data();
    void routerNameShownAsText();
};

void TestStartPrompts::init()
{
    // Qt Test calls init() before each test and each data row. The tests compare absolute counts,
    // such as exactly one quit call, so nothing may carry over from the row before.
    resetStartApp();
}

void TestStartPrompts::message_data()
{
    QTest::addColumn<QVariantMap>("params");
    QTest::addColumn<QString>("shown");
    // The wording is spelled out instead of looked up with en(), so an edit of the English text
    // must be repeated here.
    QTest::newRow("password ok") << QVariantMap{{QStringLiteral("stringId"), 120037}}
                                 << QStringLiteral("You Password Setting is Ok!");
    QTest::newRow("id without text") << QVariantMap{{QStringLiteral("stringId"), 999999}} << QString();
    QTest::newRow("no id") << QVariantMap() << QString();
}

void TestStartPrompts::message()
{
    QFETCH(QVariantMap, params);
    QFETCH(QString, shown);
    // Pages are opened by name without the UI prefix, while popupClass() reports the class name
    // with it.
    openPage(QStringLiteral("AppMessage"), params);
    QCOMPARE(popupClass(), QStringLiteral("UIAppMessage"));
    QCOMPARE(popupText("promptLabel"), shown);
    QCOMPARE(popupText("okButton"), QStringLiteral("OK"));

    click("okButton");
    // An empty class name means that no popup is open.
    QCOMPARE(popupClass(), QString());
    // The router check follows the closed page.
    QVERIFY(QTest::qWaitFor([] { return AppHarness::calls(kPresenceCheck) == 1; }, 2000));
}

void TestStartPrompts::waitPage()
{
    AsyncOp op;
    AppHarness::app().waitFor(&op, nullptr, nullptr);
    QCOMPARE(popupClass(), QStringLiteral("UIAppWait"));
    QCOMPARE(popupText("label"), en(110011));
    // The form's loading animation plays at its place.
    const QList<QLabel *> labels = AppHarness::popup()->findChildren<QLabel *>();
    // The animated label is found by its movie, not by an object name. The list is held in a named
    // constant because the iterator points into it and is used further down.
    const auto movie = std::find_if(labels.begin(), labels.end(), [](QLabel *l) { return l->movie(); });
    QVERIFY(movie != labels.end());
    // The 72 pixel square is centred on (300, 200): 264 + 36 and 164 + 36.
    QCOMPARE((*movie)->geometry(), QRect(264, 164, 72, 72));
    QCOMPARE((*movie)->movie()->state(), QMovie::Running);
    // The page was given a pointer to a local operation, so it is closed before that operation
    // goes out of scope.
    AppHarness::app().closePopup();
}

// The default prompt 110214 belongs to a missing textId alone. An id that is present but has no
// text gives an empty prompt, and "x" ends the same way because a QVariant that is not numeric
// converts to 0.
void TestStartPrompts::callHelp_data()
{
    QTest::addColumn<QVariantMap>("params");
    QTest::addColumn<QString>("firstPrompt");
    QTest::newRow("no text id") << QVariantMap() << en(110214);
    QTest::newRow("reconnection failed") << QVariantMap{{QStringLiteral("textId"), 110222}} << en(110222);
    QTest::newRow("text id without text") << QVariantMap{{QStringLiteral("textId"), 0}} << QString();
    QTest::newRow("text id not a number") << QVariantMap{{QStringLiteral("textId"), QStringLiteral("x")}}
                                          << QString();
}

void TestStartPrompts::callHelp()
{
    QFETCH(QVariantMap, params);
    QFETCH(QString, firstPrompt);
    setConfigured(kHomeMac, kHomeSsid);
    // Confirms that the address really was stored. Without this, the empty value expected after
    // the page opens would prove nothing.
    QCOMPARE(storedAfterSync(QStringLiteral("RouterMac")), kHomeMac);

    openPage(QStringLiteral("CallHelp"), params);
    QCOMPARE(popupClass(), QStringLiteral("UICallHelp"));
    // The half-set-up router is forgotten in the file at once.
    QCOMPARE(storedAfterSync(QStringLiteral("RouterMac")), QString());
    QCOMPARE(AppHarness::app().config(QStringLiteral("WlanProfileName")).toString(), QString());
    QCOMPARE(popupText("promptLabel"), firstPrompt);
    QCOMPARE(popupText("quitButton"), en(110010));

    // The first click only moves the page to its second stage, with a new prompt and a new button
    // caption. The quit count is still 0 afterwards.
    click("quitButton");
    QCOMPARE(popupText("promptLabel"), en(110223));
    QCOMPARE(popupText("quitButton"), en(110018));
    QCOMPARE(AppHarness::calls(kQuit), 0);

    // A change of language keeps the second stage.
    AppHarness::app().setLanguage(QStringLiteral("zh"));
    QCOMPARE(popupText("promptLabel"), AppHarness::zhTexts().value(110223));
    QCOMPARE(popupText("quitButton"), AppHarness::zhTexts().value(110018));
    AppHarness::app().setLanguage(QStringLiteral("en"));

    // The second click on the same button asks the application to quit. The request is awaited, as
    // it need not arrive within the click, and the page stays open meanwhile.
    click("quitButton");
    QVERIFY(QTest::qWaitFor([] { return AppHarness::calls(kQuit) == 1; }, 2000));
    QCOMPARE(popupClass(), QStringLiteral("UICallHelp"));
}

void TestStartPrompts::newRouterConfirm()
{
    openPage(QStringLiteral("NewRouterConfirm"));
    QCOMPARE(popupText("label"), en(110201));
    click("yesButton");
    QVERIFY(waitForPopup(QStringLiteral("UIRouterSetupWelcome")));
    // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so the
    // comma inside them would otherwise split the macro's arguments.
    QCOMPARE(AppHarness::popup()->params(), (QVariantMap{{QStringLiteral("mode"), 1}}));
    QVERIFY(popupChild("backButton")->isHidden());

    // The Yes answer has replaced the question with another page, so it is opened afresh for the
    // No answer.
    openPage(QStringLiteral("NewRouterConfirm"));
    click("noButton");
    QVERIFY(waitForPopup(QStringLiteral("UIPurchaseInfo")));
    QVERIFY(popupText("label").contains(QLatin1String("<a href=")));
    QVERIFY(popupChild<QLabel>("label")->openExternalLinks());
    click("quitButton");
    QVERIFY(QTest::qWaitFor([] { return AppHarness::calls(kQuit) == 1; }, 2000));
}

void TestStartPrompts::installConfirm()
{
    // A router-given name is shown as text, never as markup.
    const QString name = QStringLiteral("<b>home</b> & co");
    // The name holds a tag and a bare ampersand, so both kinds of escaping are exercised.
    setConfigured(kHomeMac, name);
    openPage(QStringLiteral("InstallConfirm"));
    // The label is looked up once and read again after the language change, so the page has to
    // retranslate this same label and put the escaped name in again.
    auto *prompt = popupChild<QLabel>("promptLabel");
    QCOMPARE(prompt->text(), en(110220).arg(name.toHtmlEscaped()));
    // The format has to be fixed as rich text. Left to automatic detection, a prompt whose name
    // contains only an ampersand could be taken for plain text and show its escape.
    QCOMPARE(prompt->textFormat(), Qt::RichText);

    AppHarness::app().setLanguage(QStringLiteral("zh"));
    QCOMPARE(prompt->text(), AppHarness::zhTexts().value(110220).arg(name.toHtmlEscaped()));
    AppHarness::app().setLanguage(QStringLiteral("en"));

    click("noButton");
    QCOMPARE(popupClass(), QString());
    QCOMPARE(storedAfterSync(QStringLiteral("RouterMac")), kHomeMac);

    openPage(QStringLiteral("InstallConfirm"));
    // Yes opens the welcome page without a mode, so Back is offered. The stored router survives
    // this step too: it is forgotten when Next is clicked, which welcomeNextForgetsRouter()
    // covers.
    click("yesButton");
    QVERIFY(waitForPopup(QStringLiteral("UIRouterSetupWelcome")));
    QVERIFY(AppHarness::popup()->params().isEmpty());
    QVERIFY(!popupChild("backButton")->isHidden());
    QCOMPARE(storedAfterSync(QStringLiteral("RouterMac")), kHomeMac);
}

// Back is expected when the mode is missing or converts to 0, and hidden for 1 and 2. The text "2"
// counts as a number, while "abc" converts to 0 and so behaves like a missing mode.
void TestStartPrompts::welcome_data()
{
    QTest::addColumn<QVariant>("mode");
    QTest::addColumn<bool>("backShown");
    QTest::newRow("from the main frame") << QVariant() << true;
    QTest::newRow("at start-up") << QVariant(1) << false;
    QTest::newRow("mode 2") << QVariant(QStringLiteral("2")) << false;
    QTest::newRow("mode not a number") << QVariant(QStringLiteral("abc")) << true;
}

void TestStartPrompts::welcome()
{
    QFETCH(QVariant, mode);
    QFETCH(bool, backShown);
    QVariantMap params;
    // An invalid variant stands for a call without a mode, so the key is left out instead of being
    // passed with an empty value.
    if (mode.isValid())
        params.insert(QStringLiteral("mode"), mode);
    openPage(QStringLiteral("RouterSetupWelcome"), params);
    AppPage *page = AppHarness::popup();
    QVERIFY(page);
    QCOMPARE(popupChild("backButton")->isVisible(), backShown);
    QVERIFY(popupChild("nextButton")->isVisible());
    auto *movie = popupChild<QLabel>("label_2");
    QVERIFY(movie->movie() && movie->movie()->isValid());

    // Other keys do nothing; Escape is Back where Back is offered.
    QTest::keyClick(page, Qt::Key_Return);
    // Compares the object and not just the class, so a page closed and opened again would be
    // noticed.
    QCOMPARE(AppHarness::popup().data(), page);
    QTest::keyClick(page, Qt::Key_Escape);
    // With mode 1 Escape must leave the welcome page open, since there is no Back to stand for.
    // Without a mode it closes the page and the class name is empty.
    QCOMPARE(popupClass(), backShown ? QString() : QStringLiteral("UIRouterSetupWelcome"));
}

void TestStartPrompts::welcomeNextForgetsRouter()
{
    setConfigured(kHomeMac, kHomeSsid);
    // Puts the configured router into the store before Next is clicked, so the empty values read
    // afterwards are the result of the click.
    AppHarness::settings()->sync();
    openPage(QStringLiteral("RouterSetupWelcome"), {{QStringLiteral("mode"), 1}});
    click("nextButton");
    QCOMPARE(storedAfterSync(QStringLiteral("RouterMac")), QString());
    QCOMPARE(storedSetting(QStringLiteral("WlanProfileName")), QString());
    QVERIFY(waitForPopup(QStringLiteral("UIRouterSetupDetect")));
    // The mode belongs to the welcome page and is not handed on to the detection page.
    QVERIFY(AppHarness::popup()->params().isEmpty());
    AppHarness::app().closePopup();
}

void TestStartPrompts::routerSelect()
{
    // Five access points: the fifth button starts at the page's last 10 pixels.
    const QVariantList list{ssidEntry(QByteArray::fromHex("001122334455")),
                            ssidEntry(QByteArray::fromHex("001122334466")),
                            ssidEntry(QByteArray::fromHex("A0B1C2D3E4F5")),
                            ssidEntry(QByteArray::fromHex("0000000000FF")),
                            ssidEntry(QByteArray(6, '\0'))};
    openPage(QStringLiteral("WlanMultipleRouterSelect"), {{QStringLiteral("ssidList"), list}});
    AppPage *page = AppHarness::popup();
    QList<QPushButton *> buttons;
    // The page has other push buttons as well; the "index" property marks those that stand for an
    // access point. Children are found in the order they were added, which lets position i be
    // compared with entry i of the list.
    for (QPushButton *b : page->findChildren<QPushButton *>(Qt::FindDirectChildrenOnly))
        if (b->property("index").isValid())
            buttons << b;
    // Each byte becomes two uppercase hex digits, leading zeros kept, so 0x00 reads as 00 and an
    // address of six zero bytes still gets a full caption.
    const QStringList texts{QStringLiteral("00:11:22:33:44:55"), QStringLiteral("00:11:22:33:44:66"),
                            QStringLiteral("A0:B1:C2:D3:E4:F5"), QStringLiteral("00:00:00:00:00:FF"),
                            QStringLiteral("00:00:00:00:00:00")};
    // The sizes are compared first because the loop indexes both lists with the same i.
    QCOMPARE(buttons.size(), texts.size());
    for (int i = 0; i < buttons.size(); ++i) {
        QCOMPARE(buttons.at(i)->text(), texts.at(i));
        // Rows are 40 pixels apart and 32 high, leaving a gap of 8. The fifth, at i = 4, starts at
        // 130 + 160 = 290.
        QCOMPARE(buttons.at(i)->geometry(), QRect(80, 130 + 40 * i, 160, 32));
        QCOMPARE(buttons.at(i)->property("UIClass").toString(), QStringLiteral("wbutton"));
    }
    // isHidden() is true only for a widget hidden in its own right, whereas isVisible() also needs
    // its parents to be shown.
    QVERIFY(popupChild("promptLabel")->isHidden());
    QVERIFY(popupChild("label_2")->isHidden());
    QVERIFY(popupChild("label")->isVisible());

    buttons.at(1)->click();
    QVERIFY(waitForPopup(QStringLiteral("UIRouterSetupDetect")));
    const QVariantMap params = AppHarness::popup()->params();
    QCOMPARE(params.value(QStringLiteral("action")).toString(), QStringLiteral("connectSsid"));
    // The chosen entry is handed on whole, with its raw address bytes and not the caption text.
    // Clicking the second button checks that the index is used and not simply the first entry.
    QCOMPARE(params.value(QStringLiteral("connectSsid")).toMap(), list.at(1).toMap());
    AppHarness::app().closePopup();

    // Nothing found: no button, no way on.
    openPage(QStringLiteral("WlanMultipleRouterSelect"));
    // Counted without the "index" filter, so no push button of any kind may be a direct child of
    // the page.
    QCOMPARE(AppHarness::popup()->findChildren<QPushButton *>(Qt::FindDirectChildrenOnly).size(), 0);
}

// "connects" says whether the prompt stays in its reconnecting state until the next router check.
// "attempt" says whether a connect call is expected in the journal, and is compared only in the
// rows that connect.
void TestStartPrompts::disconnectPrompt_data()
{
    QTest::addColumn<QByteArray>("wlan");
    QTest::addColumn<bool>("connects");
    QTest::addColumn<bool>("attempt");
    const QByteArray network = QByteArrayLiteral(R"({"ssid": "tamrix_home", "bssids": ["A0B1C2000A01"],
        "auth": "open", "gateway": "127.0.0.2"})");
    const QByteArray profile = QByteArrayLiteral(R"({"name": "tamrix_home", "ssid": "tamrix_home", "auth": "open"})");
    QTest::newRow("router in range") << (R"({"networks": [)" + network + R"(], "profiles": [)" + profile + "]}")
                                     << true << true;
    // The PC is on the router's network with the right profile from the start, so the click must
    // succeed without a connect call.
    QTest::newRow("already connected")
        << (R"({"networks": [)" + network + R"(], "profiles": [)" + profile
            + R"(], "connection": {"interface": "{3f6a1c52-8b0e-4d27-9a41-7c5e2b90d1a4}", "ssid": "tamrix_home",
               "bssid": "A0B1C2000A01", "profile": "tamrix_home", "mode": 0, "secured": false, "since": 1}})")
        << true << false;
    // The profile exists but its network does not, so the reconnection fails. In the next row the
    // network exists and the profile is missing.
    QTest::newRow("router out of range") << (R"({"networks": [], "profiles": [)" + profile + "]}") << false << true;
    QTest::newRow("profile gone") << (R"({"networks": [)" + network + R"(], "profiles": []})") << false << false;
    // The attempt ends with the PC still on a neighbour's network: the
    // connect succeeds, but not with the router's profile.
    QTest::newRow("joined another profile")
        << (R"({"networks": [{"ssid": "tamrix_home", "bssids": ["A0B1C2000A01"], "auth": "open",
               "gateway": "127.0.0.2", "connect": {"outcome": "silence"}},
               {"ssid": "neighbour", "bssids": ["0A0B0C0D0E0F"], "auth": "open", "gateway": "127.0.0.3"}],
               "profiles": [)" + profile + R"(, {"name": "other", "ssid": "neighbour", "auth": "open"}],
               "connection": {"ssid": "neighbour", "bssid": "0A0B0C0D0E0F", "profile": "other", "mode": 0,
               "secured": false, "since": 1}})")
        << false << true;
}

void TestStartPrompts::disconnectPrompt()
{
    QFETCH(QByteArray, wlan);
    QFETCH(bool, connects);
    QFETCH(bool, attempt);
    setWorldSection("wlan", wlan);
    // The journal is read further down for connect calls and events, so entries from before this
    // row must not be counted.
    standin::clearJournal();
    // A router-given name is shown as text, never as markup.
    const QString name = QStringLiteral("tamrix_home");
    setConfigured(kHomeMac, name);

    openPage(QStringLiteral("DisconnectPrompt"));
    QCOMPARE(popupText("promptLabel"), en(110015));
    auto *loading = popupChild<QLabel>("loadingLabel");
    QVERIFY(loading->isHidden());
    QVERIFY(loading->movie());

    QVERIFY(ObjectCensus::install());
    // The baseline is taken before the click. The count returning to this value then shows that
    // the operation started by the click has been released.
    const int opsBefore = ObjectCensus::count().ops;
    click("reconnectButton");
    // Read straight after the click with no wait, so the page must switch to its reconnecting
    // state within the click itself.
    QCOMPARE(popupText("promptLabel"), en(110016).arg(name));
    QVERIFY(popupChild("reconnectButton")->isHidden());
    QVERIFY(popupChild("quitButton")->isHidden());
    QVERIFY(loading->isVisible());
    QCOMPARE(loading->movie()->state(), QMovie::Running);

    if (connects) {
        // Success leaves the prompt waiting for the application's router check.
        if (attempt)
            QVERIFY(QTest::qWaitFor([] {
                // Other events may appear under the same journal heading, so the wait looks for
                // the "connected" one. The row that is already connected skips this wait, since no
                // connect call is expected there.
                for (const QJsonObject &e : standin::readJournal(QStringLiteral("wlan.connection")))
                    if (e.value(QStringLiteral("event")).toString() == QLatin1String("connected"))
                        return true;
                return false;
            }, 10000));
        // The attempt has ended once the page let its operation go.
        QVERIFY(QTest::qWaitFor([&] { return ObjectCensus::count().ops == opsBefore; }, 10000));
        // Both sides are true for the row already connected, where the journal must be empty, and
        // both false for the router in range, where it must hold a call.
        QCOMPARE(standin::readJournal(QStringLiteral("wlan.connect")).isEmpty(), !attempt);
        QCOMPARE(popupClass(), QStringLiteral("UIDisconnectPrompt"));
        if (attempt) {
            QCOMPARE(popupText("promptLabel"), en(110016).arg(name));
            QVERIFY(loading->isVisible());
        }
        // The next router check finds no router (this application's check
        // never closes the prompt): the user is not left without buttons.
        emit AppHarness::bean()->system()->networkConnectionChanged();
    }
    // Both paths meet here. A failed reconnection brings the buttons back by itself, a successful
    // one after the signal above. The 20 seconds leave room for an attempt that runs to its own
    // 10-second limit.
    QVERIFY(QTest::qWaitFor([&] { return !popupChild("reconnectButton")->isHidden(); }, 20000));
    QCOMPARE(popupText("promptLabel"), en(110017).arg(name));
    QVERIFY(!popupChild("quitButton")->isHidden());
    QVERIFY(loading->isHidden());
    // The animation has to be stopped as well as hidden, or it would go on running unseen.
    QCOMPARE(loading->movie()->state(), QMovie::NotRunning);
    click("quitButton");
    QVERIFY(QTest::qWaitFor([] { return AppHarness::calls(kQuit) == 1; }, 2000));
}

void TestStartPrompts::disconnectPromptLeftWhileReconnecting()
{
    // The attempt never ends by itself.
    setWorldSection("wlan", QByteArrayLiteral(R"({"networks": [{"ssid": "tamrix_home", "bssids": ["A0B1C2000A01"],
        "auth": "open", "connect": {"outcome": "silence"}}],
        "profiles": [{"name": "tamrix_home", "ssid": "tamrix_home", "auth": "open"}]})"));
    setConfigured(kHomeMac, kHomeSsid);
    standin::clearJournal();
    // Capturing starts before the page opens, so the log covers the attempt from its beginning.
    LogCapture log;
    openPage(QStringLiteral("DisconnectPrompt"));
    click("reconnectButton");
    QVERIFY(popupChild("reconnectButton")->isHidden());
    // Waits until the connect call has been made. Closing the page earlier could come before the
    // attempt starts, and then there would be nothing to cut short.
    QVERIFY(QTest::qWaitFor([] { return !standin::readJournal(QStringLiteral("wlan.connect")).isEmpty(); }, 10000));
    // A QPointer becomes null when its object is destroyed, so the check after settle() shows that
    // the page is really gone and not merely closed, although its attempt was still running.
    QPointer<AppPage> page = AppHarness::popup();
    AppHarness::app().closePopup();
    settle();
    QVERIFY(!page);
    // The attempt is cut at once, long before its own 10-second limit, and
    // nothing of it is reported.
    QVERIFY2(QTest::qWaitFor([&] { return log.countMessage(QStringLiteral("aborted!")) == 1; }, 5000),
             qPrintable(log.lines().join(QLatin1Char('\n'))));
    QVERIFY(waitWlanIdle(5000));
    // Looked for only after the wireless side is idle, so that a line logged late by the attempt
    // would be caught.
    QVERIFY(!log.contains(QStringLiteral("WaitForMultipleObjects result 258")));
    QVERIFY(!AppHarness::popup());
    QCOMPARE(AppHarness::calls(kQuit), 0);
}

void TestStartPrompts::routerNameShownAsText_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QVariantMap>("params");
    QTest::addColumn<int>("reconnect"); // 0: as opened; 1: Reconnect clicked; 2: and failed
    // The part of this text before %1 must open the shown prompt, which tells the states of one
    // page apart. A text beginning with %1 would leave nothing to compare and match any prompt.
    QTest::addColumn<int>("textId");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shownName"); // white space runs read as one blank
    // Names a router hands over, markup and entity included.
    const QString markup = QStringLiteral("<b>x</b>&amp;<img src=q>");
    // The router check result page is given the name as a parameter. The other pages get no
    // parameters here and depend on the name set on the application.
    const QString ssid = QStringLiteral("ssid");
    QTest::newRow("install question") << "InstallConfirm" << QVariantMap() << 0 << 110220 << markup << markup;
    QTest::newRow("router check result") << "RouterDetectResult" << QVariantMap{{ssid, markup}} << 0
                                         << 110216 << markup << markup;
    QTest::newRow("setup complete") << "RouterSetupComplete" << QVariantMap() << 0 << 130012 << markup << markup;
    QTest::newRow("lost connection, reconnecting") << "DisconnectPrompt" << QVariantMap() << 1 << 110016 << markup
                                                   << markup;
    QTest::newRow("lost connection, unreachable") << "DisconnectPrompt" << QVariantMap() << 2 << 110017 << markup
                                                  << markup;
    // Escaped text shown by a label that took it for plain text would show
    // the escapes: an ampersand alone, or markup after a line break.
    const QString amp = QStringLiteral("a&b 'q\"");
    const QString broken = QStringLiteral("x\r\n<i>y</i>");
    // Holds a right-to-left override and a right-to-left mark. The row expects both to stay in the
    // prompt's text, neither dropped nor replaced.
    const QString rtl = QString::fromUtf16(u"\u202Eexe.\u200Fx");
    QTest::newRow("install question, ampersand") << "InstallConfirm" << QVariantMap() << 0 << 110220 << amp << amp;
    QTest::newRow("install question, line break") << "InstallConfirm" << QVariantMap() << 0 << 110220 << broken
                                                  << "x <i>y</i>";
    QTest::newRow("router check result, ampersand") << "RouterDetectResult" << QVariantMap{{ssid, amp}} << 0
                                                    << 110216 << amp << amp;
    QTest::newRow("router check result, line break") << "RouterDetectResult" << QVariantMap{{ssid, broken}} << 0
                                                     << 110216 << broken << "x <i>y</i>";
    QTest::newRow("setup complete, ampersand") << "RouterSetupComplete" << QVariantMap() << 0 << 130012 << amp
                                               << amp;
    QTest::newRow("setup complete, right-to-left") << "RouterSetupComplete" << QVariantMap() << 0 << 130012 << rtl
                                                   << rtl;
    QTest::newRow("reconnecting, line break") << "DisconnectPrompt" << QVariantMap() << 1 << 110016 << broken
                                              << "x <i>y</i>";
    QTest::newRow("unreachable, ampersand") << "DisconnectPrompt" << QVariantMap() << 2 << 110017 << amp << amp;
    // Bytes that are not UTF-8 show as replacement characters.
    const QString raw = RawText::decode("home\xFF\xC0<");
    // The bytes FF and C0 can never occur in UTF-8, so each gives one replacement character. The
    // angle bracket after them must still be shown as a character.
    const QString rawShown = QString::fromUtf16(u"home\uFFFD\uFFFD<");
    QTest::newRow("setup complete, bytes not UTF-8") << "RouterSetupComplete" << QVariantMap() << 0 << 130012 << raw
                                                     << rawShown;
    QTest::newRow("router check result, bytes not UTF-8") << "RouterDetectResult" << QVariantMap{{ssid, raw}} << 0
                                                          << 110216 << raw << rawShown;
}

void TestStartPrompts::routerNameShownAsText()
{
    QFETCH(QString, page);
    QFETCH(QVariantMap, params);
    QFETCH(int, reconnect);
    QFETCH(int, textId);
    QFETCH(QString, name);
    QFETCH(QString, shownName);
    // Set on the application directly, not through setConfigured(), so this test stores no router
    // address or profile name of its own.
    AppHarness::app().setWifiName(name);
    // No such profile: a reconnection fails.
    setWorldSection("wlan", QByteArrayLiteral(R"({"profiles": []})"));

    openPage(page, params);
    QCOMPARE(popupClass(), QStringLiteral("UI") + page);
    if (reconnect >= 1)
        click("reconnectButton");
    // For state 2 the button's return marks the failed reconnection. State 1 must not wait: the
    // prompt is read right after the click, before the failure can replace the reconnecting text.
    if (reconnect == 2)
        QVERIFY(QTest::qWaitFor([] { return !popupChild("reconnectButton")->isHidden(); }, 20000));
    auto *prompt = popupChild<QLabel>("promptLabel");
    QVERIFY(prompt);
    const QString shown = shownText(prompt);
    // The name is searched for within the prompt because the surrounding words differ from page to
    // page.
    QVERIFY2(shown.contains(shownName), qPrintable(shown));
    // In the text of the state, not some other prompt.
    QVERIFY2(shown.startsWith(en(textId).section(QStringLiteral("%1"), 0, 0)), qPrintable(shown));
}

int main(int argc, char **argv)
{
    // The tests need their own application class and the start parts, so main() is written out
    // instead of using one of Qt Test's ready-made macros.
    return AppHarness::exec<TestStartPrompts, SlotCountingApp>(argc, argv, startParts());
}
#include "tst_start_prompts.moc"
