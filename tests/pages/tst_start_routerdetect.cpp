// The router check at start-up against the simulated PC and router: found
// at once, found after a reconnection, found after the profile was written
// again, not found; the question page that follows; leaving mid-check.
#include "tests/pages/StartPagesKit.h"

#include "pages/PageShared.h"
#include "sim/lib/RouterSim.h"
#include "tests/support/RouterOpsKit.h"

#include <QJsonArray>

namespace {

// Differs from the name either simulated router reports, so the name left in the settings shows
// how the check ended: tamrix_renamed after a discovery at once, this one in every other row.
const QString kProfile = QStringLiteral("tamrix_home");
// The JSON in setMachine() spells this value and the profile name out again, so a change here has
// to be made there too.
const QString kPassword = QStringLiteral("secret123");

} // namespace

// Each row sets up a simulated PC and router, opens the page and judges it by the popup, the
// settings, the globals and the log. Both routers live in one simulator for the whole run; init()
// undoes what the row before left in the application, and setMachine() describes the PC for the
// next one.
class TestStartRouterDetect : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void check_data();
    void check();
    void resultPage_data();
    void resultPage();
    void leftWhileChecking_data();
    void leftWhileChecking();

private:
    // Asks the simulator each time. The key is the string addRouter() returned, which also serves
    // as the gateway in setMachine() and as the host the SOAP core ends up with.
    QString mac(const QString &router) const { return m_sim.router(router).value(QStringLiteral("mac")).toString(); }
    void setMachine(const QStringList &wired, bool profile, bool inRange);

    PagesLogCapture m_log;
    RouterSim m_sim;
    QString m_a; // the configured router
    QString m_b; // another one
};

// An empty string from addRouter() means no router to test against, so the run stops here rather
// than in each row.
void TestStartRouterDetect::initTestCase()
{
    // The router's WiFi was renamed outside the application.
    m_a = m_sim.addRouter(QJsonObject{{QStringLiteral("world"), false}, {QStringLiteral("ssid"), "tamrix_renamed"}});
    m_b = m_sim.addRouter(QJsonObject{{QStringLiteral("world"), false}, {QStringLiteral("ssid"), "tamrix_other"}});
    QVERIFY(!m_a.isEmpty() && !m_b.isEmpty());
}

// Runs before every row. A row that finds the open router leaves the timer running, a host set,
// the name tamrix_renamed and an empty password, and each of these would change the next row's
// result.
void TestStartRouterDetect::init()
{
    resetStartApp();
    m_sim.clearFaults();
    m_log.clear();
    Plovane *app = &AppHarness::app();
    // The rows read an active timer as "user mode began", so it has to stand still beforehand.
    AppHarness::uptimeTimer().stop();
    AppHarness::bean()->soapCore()->setHost(QString());
    app->setConfig(QStringLiteral("WlanProfileName"), kProfile);
    app->setConfig(QStringLiteral("RouterMac"), mac(m_a));
    app->resetWifiName();
    app->setWifiPassword(kPassword);
    app->setWifiSecurity(true);
    // Both start at the opposite of what a successful check leaves, so that the later comparisons
    // prove the page wrote them.
    g_routerMac.clear();
    g_routerViaLan = true;
}

// Describes the PC: one wired adapter per entry of wired, one WiFi network that leads to the
// configured router, and the stored profile if there is one. The journal is cleared last, once the
// world is in place.
void TestStartRouterDetect::setMachine(const QStringList &wired, bool profile, bool inRange)
{
    QJsonArray adapters;
    for (int i = 0; i < wired.size(); ++i)
        adapters.append(QJsonObject{{QStringLiteral("address"), QStringLiteral("127.0.0.%1").arg(101 + i)},
                                    {QStringLiteral("gateway"), wired.at(i)}});
    // The network always belongs to m_a, whichever router is wired, and still carries the old name
    // although the router reports tamrix_renamed. The last placeholder is a bare JSON boolean and
    // must stay unquoted.
    const QString network = QStringLiteral(R"({"ssid": "tamrix_home", "bssids": ["%1"], "auth": "wpa2psk",
        "key": "secret123", "gateway": "%2", "visible": %3})")
                                .arg(mac(m_a), m_a, inRange ? QStringLiteral("true") : QStringLiteral("false"));
    // Without a profile the empty string turns into an empty JSON array, which is still valid.
    const QString profiles = profile ? QStringLiteral(R"({"name": "tamrix_home", "ssid": "tamrix_home",
        "auth": "wpa2psk", "key": "secret123"})")
                                     : QString();
    setWorldSection("wlan", QStringLiteral(R"({"networks": [%1], "profiles": [%2]})").arg(network, profiles).toUtf8());
    standin::World::update([&](QJsonObject &doc) {
        doc.insert(QStringLiteral("adapters"), QJsonObject{{QStringLiteral("wired"), adapters}});
    });
    standin::clearJournal();
}

// The rows go down the steps of the check: a direct discovery, a reconnection through the stored
// profile, the profile written anew and tried, and at last the question.
void TestStartRouterDetect::check_data()
{
    QTest::addColumn<QString>("wired");     // "a", "b" or none
    QTest::addColumn<bool>("profile");      // the WLAN profile is stored
    QTest::addColumn<bool>("inRange");      // the router's WiFi is in range
    QTest::addColumn<QString>("security");  // the router's WiFi security
    QTest::addColumn<QString>("failing");   // a WLAN call that fails, "Function=code"
    QTest::addColumn<QString>("outcome");   // "found" or "asked"
    QTest::addColumn<QString>("name");      // the WLAN profile name afterwards
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("found at once, open WiFi")
        << QStringLiteral("a") << true << true << QStringLiteral("None") << QString() << QStringLiteral("found")
        << QStringLiteral("tamrix_renamed") << QStringList{QStringLiteral("discoverRouterSoap result: 0")};
    QTest::newRow("found at once, secured")
        << QStringLiteral("a") << true << true << QStringLiteral("WPA2-PSK") << QString() << QStringLiteral("found")
        << QStringLiteral("tamrix_renamed") << QStringList{QStringLiteral("discoverRouterSoap result: 0")};
    // The wire leads to m_b, whose MAC is not the wanted one, so its answer does not count and the
    // WiFi has to bring m_a. The stored name stays as it was.
    QTest::newRow("another router answers, reconnected")
        << QStringLiteral("b") << true << true << QStringLiteral("WPA2-PSK") << QString() << QStringLiteral("found")
        << kProfile
        << QStringList{QStringLiteral("connecting to tamrix_home"), QStringLiteral("reconnectRouter result: 0"),
                       QStringLiteral("reconnect OK!")};
    // The reconnection reports -6997 while no profile is stored, and that makes the page write
    // one. The router is open here, yet the written profile carries the password, which is dropped
    // only once the router is found.
    QTest::newRow("profile gone, written again")
        << QString() << false << true << QStringLiteral("None") << QString() << QStringLiteral("found") << kProfile
        << QStringList{QStringLiteral("reconnectRouter result: -6997"), QStringLiteral("need to recreate profile"),
                       QStringLiteral("createProfile result: 0"), QStringLiteral("reconnect OK!")};
    // The profile is there, so nothing is written: the failed connection leads straight to the
    // question.
    QTest::newRow("router out of range")
        << QString() << true << false << QStringLiteral("None") << QString() << QStringLiteral("asked") << kProfile
        << QStringList{QStringLiteral("connecting to tamrix_home"), QStringLiteral("reconnect failed, need some help?")};
    QTest::newRow("profile cannot be written")
        << QString() << false << true << QStringLiteral("None") << QStringLiteral("WlanSetProfile=5")
        << QStringLiteral("asked") << kProfile
        << QStringList{QStringLiteral("need to recreate profile"), QStringLiteral("reconnect failed, need some help?")};
    // Written, yet never found again: written once, then the question.
    QTest::newRow("profile written but still missing")
        << QString() << false << true << QStringLiteral("None") << QStringLiteral("WlanGetProfile=1168")
        << QStringLiteral("asked") << kProfile
        << QStringList{QStringLiteral("need to recreate profile"), QStringLiteral("createProfile result: 0"),
                       QStringLiteral("reconnectRouter result: -6997"), QStringLiteral("reconnect failed, need some help?")};
}

void TestStartRouterDetect::check()
{
    QFETCH(QString, wired);
    QFETCH(bool, profile);
    QFETCH(bool, inRange);
    QFETCH(QString, security);
    QFETCH(QString, failing);
    QFETCH(QString, outcome);
    QFETCH(QString, name);
    QFETCH(QStringList, lines);

    // Set before the page opens, because a successful check copies the router's security into the
    // application, where init() has put true.
    QVERIFY(m_sim.setRouter(m_a, QJsonObject{{QStringLiteral("security"), security}}));
    setMachine(wired == QLatin1String("a")   ? QStringList{m_a}
               : wired == QLatin1String("b") ? QStringList{m_b}
                                             : QStringList(),
               profile, inRange);
    // In a row where the write itself fails no profile can be stored. A failing WlanGetProfile
    // does not count here, since the write still goes through.
    const bool profileFails = failing.startsWith(QLatin1String("WlanSetProfile"));
    if (!failing.isEmpty())
        standin::World::update([&](QJsonObject &doc) {
            // Nested JSON objects are copies, so the changed section has to be inserted again.
            // "WlanSetProfile=5" becomes the key WlanSetProfile with the number 5. This must
            // follow setMachine(), which writes the section extended here.
            QJsonObject wlan = doc.value(QStringLiteral("wlan")).toObject();
            const QStringList call = failing.split(QLatin1Char('='));
            wlan.insert(QStringLiteral("fail"), QJsonObject{{call.value(0), call.value(1).toInt()}});
            doc.insert(QStringLiteral("wlan"), wlan);
        });

    Plovane *app = &AppHarness::app();
    const QString wanted = mac(m_a);
    openPage(QStringLiteral("RouterDetect"), {{QStringLiteral("mac"), wanted}, {QStringLiteral("mode"), 1}});
    QCOMPARE(popupClass(), QStringLiteral("UIRouterDetect"));
    QCOMPARE(popupText("promptLabel"), en(110013));
    QCOMPARE(g_routerMac, wanted);

    if (outcome == QLatin1String("found")) {
        QVERIFY(QTest::qWaitFor([] { return popupClass().isEmpty(); }, 60000));
        // The presence check may come slightly after the popup has closed, hence a wait of its
        // own; a second call would be as wrong as none.
        QVERIFY(QTest::qWaitFor([&] { return AppHarness::calls(kPresenceCheck) == 1; }, 2000));
        QVERIFY(AppHarness::uptimeTimer().isActive()); // user mode began
        // Holds for the row with m_b on the wire too: the host must be the wanted router, not the
        // one that answered first.
        QCOMPARE(AppHarness::bean()->soapCore()->host(), m_a);
        QCOMPARE(g_routerViaLan, false);
        QCOMPARE(g_routerMac, wanted);
        // With "None" the flag turns false and the stored password is emptied; with "WPA2-PSK"
        // both stay as init() set them.
        const bool open = security == QLatin1String("None");
        QCOMPARE(app->wifiSecurity(), !open);
        QCOMPARE(app->wifiPassword(), open ? QString() : kPassword);
    } else {
        QVERIFY(waitForPopup(QStringLiteral("UIRouterDetectResult"), 60000));
        QCOMPARE(AppHarness::popup()->params(), (QVariantMap{{QStringLiteral("ssid"), kProfile}}));
        QCOMPARE(popupText("promptLabel"), en(110216).arg(kProfile));
        QVERIFY(!AppHarness::uptimeTimer().isActive());
        // The router was never read, so the password stays even where its security is "None".
        QCOMPARE(app->wifiPassword(), kPassword);
    }
    QCOMPARE(app->config(QStringLiteral("WlanProfileName")).toString(), name);
    QCOMPARE(app->wifiName(), name);

    const QStringList seen = m_log.lines();
    // On an empty log value(0) gives an empty string, so the comparison fails instead of reading
    // out of range.
    QCOMPARE(seen.value(0), QStringLiteral("discovery for %1").arg(wanted));
    // Each search starts behind the last match, so the lines must come in order, with others
    // allowed between. In the row "profile written but still missing" the -6997 must follow
    // "createProfile result: 0"; the one logged before the write does not satisfy it.
    int from = 0;
    for (const QString &line : lines) {
        const int at = seen.indexOf(line, from);
        QVERIFY2(at >= 0, qPrintable(QStringLiteral("%1 not in %2").arg(line, seen.join(QLatin1String(" | ")))));
        from = at + 1;
    }
    // A missing profile is written once per check at most.
    QVERIFY(seen.count(QStringLiteral("need to recreate profile")) <= 1);
    if (!profile && !profileFails) {
        // Written with the stored name and password, then a discovery with six retries.
        QVERIFY(seen.contains(QStringLiteral("UIRouterDetect::onCreateProfileFinished() discovery for %1").arg(wanted)));
        // Read from the simulated system rather than from the application, so it shows what was
        // really stored.
        const QJsonArray stored = standin::World::get(QStringLiteral("wlan.profiles")).toArray();
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.at(0).toObject().value(QStringLiteral("name")).toString(), kProfile);
        QCOMPARE(stored.at(0).toObject().value(QStringLiteral("key")).toString(), kPassword);
    }
    // No secret reaches the log.
    QVERIFY(!seen.join(QLatin1Char('\n')).contains(kPassword));
}

// The answer "yes" hands on the MAC that resultPage() puts into g_routerMac, so the two literals
// must stay equal.
void TestStartRouterDetect::resultPage_data()
{
    QTest::addColumn<QString>("ssid");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("next");
    QTest::addColumn<QVariantMap>("nextParams");
    QTest::newRow("look again") << kProfile << QStringLiteral("yesButton") << QStringLiteral("UIRouterPowerGuide1")
                                << QVariantMap{{QStringLiteral("stage2"), QStringLiteral("A0B1C2D3E4F5")}};
    QTest::newRow("new router, name with markup")
        << QStringLiteral("<i>x</i> & y") << QStringLiteral("noButton") << QStringLiteral("UIRouterSetupWelcome")
        << QVariantMap{{QStringLiteral("mode"), 1}};
    QTest::newRow("empty name") << QString() << QStringLiteral("noButton") << QStringLiteral("UIRouterSetupWelcome")
                                << QVariantMap{{QStringLiteral("mode"), 1}};
}

void TestStartRouterDetect::resultPage()
{
    QFETCH(QString, ssid);
    QFETCH(QString, button);
    QFETCH(QString, next);
    QFETCH(QVariantMap, nextParams);
    // No check runs here, so the global that RouterDetect would have set is filled by hand.
    g_routerMac = QStringLiteral("A0B1C2D3E4F5");
    openPage(QStringLiteral("RouterDetectResult"), {{QStringLiteral("ssid"), ssid}});
    auto *prompt = popupChild<QLabel>("promptLabel");
    // The prompt is rich text, so the name must arrive escaped: its angle brackets and ampersand
    // are to be shown as typed, not taken as formatting.
    QCOMPARE(prompt->text(), en(110216).arg(ssid.toHtmlEscaped()));
    QCOMPARE(prompt->textFormat(), Qt::RichText);
    QCOMPARE(popupText("yesButton"), en(110005));
    QCOMPARE(popupText("noButton"), en(110004));

    popupChild<QAbstractButton>(qPrintable(button))->click();
    QVERIFY(waitForPopup(next));
    QCOMPARE(AppHarness::popup()->params(), nextParams);
    AppHarness::app().closePopup();
}

void TestStartRouterDetect::leftWhileChecking_data()
{
    QTest::addColumn<QVariantMap>("params");
    QTest::addColumn<int>("textId");
    QTest::newRow("at start-up") << QVariantMap{{QStringLiteral("mode"), 1}} << 110013;
    QTest::newRow("from the power guide") << QVariantMap() << 110215;
}

// Closes the page while its discovery is held open, then shows that nothing of the check lives on.
void TestStartRouterDetect::leftWhileChecking()
{
    QFETCH(QVariantMap, params);
    QFETCH(int, textId);
    setMachine({m_a}, true, true);
    // The router takes the connection but never finishes an answer, so the check cannot end before
    // the page is closed.
    m_sim.addFault(RouterOpsKit::fault(m_a, QStringLiteral("*"), QStringLiteral("hang")));
    params.insert(QStringLiteral("mac"), mac(m_a));
    openPage(QStringLiteral("RouterDetect"), params);
    QCOMPARE(popupText("promptLabel"), en(textId));
    // Closing any earlier would leave no running request to abort.
    QVERIFY(QTest::qWaitFor([&] { return m_sim.openConnections(m_a) > 0; }, 5000));

    // The QPointer turns null when the page is destroyed, which settle() gives the event loop time
    // to do.
    QPointer<AppPage> page = AppHarness::popup();
    AppHarness::app().closePopup();
    settle();
    QVERIFY(!page);
    // The aborted discovery lets its connection go and calls nobody back.
    QVERIFY(QTest::qWaitFor([&] { return m_sim.busyConnections(m_a) == 0; }, 5000));
    // Gives a late callback the chance to show itself before the log and timer are read.
    settle();
    // The whole log is compared: a single result or reconnection line after the closing would fail
    // the row.
    QCOMPARE(m_log.lines(), QStringList{QStringLiteral("discovery for %1").arg(mac(m_a))});
    QVERIFY(!AppHarness::uptimeTimer().isActive());
}

int main(int argc, char **argv)
{
    return AppHarness::exec<TestStartRouterDetect, SlotCountingApp>(argc, argv, startParts());
}
#include "tst_start_routerdetect.moc"
