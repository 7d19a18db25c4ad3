// The setup detection page on a simulated PC with simulated routers: where
// each outcome of the WLAN search leads, the WLAN road and the cable road to
// the WAN detection, and where each failing step gives up. The pages it
// opens are stand-ins. Runs on the time seam (see the sidecar).
#include "tests/pages/DetectFixture.h"

#include "sim/lib/RouterSim.h"
#include "sim/lib/SimHttp.h"

#include <QSignalSpy>

namespace {

// The match is exact in case: in cableRoad() a router called "TAMRIX_NEW" does not count as one in
// factory state.
const QString kFactorySsid = QStringLiteral("tamrix_new");

// Calls can be nested, which is how a row gives a parameter that is itself a map, such as
// nextPageParams or connectSsid.
QVariantMap map(std::initializer_list<std::pair<QString, QVariant>> items)
{
    QVariantMap m;
    for (const auto &item : items)
        m.insert(item.first, item.second);
    return m;
}

// Lines of the log that start with one of the prefixes, in order.
QStringList linesStarting(const QStringList &lines, const QStringList &prefixes)
{
    QStringList out;
    for (const QString &line : lines)
        for (const QString &prefix : prefixes)
            if (line.startsWith(prefix)) {
                out << line;
                // Stops at the first matching prefix, so a line that fits two of them, say
                // "reconnect" and "reconnectRouter", is still listed once.
                break;
            }
    return out;
}

} // namespace

// One router simulator and one simulated PC serve all tests. init() brings both back to a bare
// state, the test then adds routers and describes the PC, and start() opens the real detection
// page. What the page did is read from the page it opened, the log, the globals, the settings and
// the simulated world.
class TestDetectRoad : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void searchOutcomes_data();
    void searchOutcomes();
    void oneRouterIsJoinedByAFreshPage();
    void wlanRoadToWanDetection();
    void cableRoad_data();
    void cableRoad();
    void wlanFailures_data();
    void wlanFailures();
    void leavingAbortsTheSearch();

private:
    QString addRouter(const QJsonObject &config = QJsonObject());
    // Gives the MAC as the simulator knows it, in upper-case hex without separators. That is the
    // form of g_routerMac and of the stored setting, while the page's connectSsid parameter holds
    // raw bytes.
    QString macOf(const QString &router) const
    {
        return m_sim.router(router).value(QStringLiteral("mac")).toString();
    }
    void start(const QVariantMap &params);

    PagesLog m_log;
    // Shared by all rows. Its routers and injected faults persist until init() removes them.
    RouterSim m_sim;
};

void TestDetectRoad::initTestCase()
{
    // Stubs the first nine names of the list, so the result depends on the list's order. The
    // detection page itself must stay outside this range, or start() would open a stub in its
    // place.
    stubPages(stubbablePages().mid(0, 9));
}

void TestDetectRoad::init()
{
    // Pages are closed first, so that no detection is still at work while its routers are taken
    // away.
    closeAll();
    for (const QString &router : m_sim.routers())
        m_sim.removeRouter(router);
    // The rename fault in wlanFailures() is added with count -1 and would otherwise still refuse
    // renames in later rows.
    m_sim.clearFaults();
    setMachine("{}");
    // A successful road stores both keys. Left in place, they would break the rows that expect no
    // stored router after a failure.
    AppHarness::settings()->remove(QStringLiteral("Config/RouterMac"));
    AppHarness::settings()->remove(QStringLiteral("Config/WlanProfileName"));
    // The page hands the router on through these globals and not through parameters, so they must
    // start empty for each row.
    g_routerMac.clear();
    g_routerViaLan = false;
    // cableRoad() expects no wlan.connect entry, which an earlier WLAN row would have left here.
    standin::clearJournal();
    m_log.clear();
}

void TestDetectRoad::cleanup()
{
    // QtTest calls this after a failed check as well, so a page still searching does not run on
    // into the next row.
    closeAll();
}

QString TestDetectRoad::addRouter(const QJsonObject &config)
{
    // The address is also the router's key in m_sim: macOf() looks the router up by it, and
    // cableRoad() uses it as a gateway of the PC.
    const QString address = m_sim.addRouter(config);
    Q_ASSERT(!address.isEmpty());
    return address;
}

void TestDetectRoad::start(const QVariantMap &params)
{
    // The parameters choose where the page begins: connectLan takes the cable, connectSsid joins a
    // given network, and no action starts with the WLAN search.
    app().navigateTo(QStringLiteral("RouterSetupDetect"), params);
}

void TestDetectRoad::searchOutcomes_data()
{
    // The JSON describes the PC's WLAN for setMachine(). The lines column is the complete log
    // expected, not a selection.
    QTest::addColumn<QByteArray>("wlan");
    QTest::addColumn<QVariantMap>("params");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QVariantMap>("targetParams");
    QTest::addColumn<QStringList>("lines");

    const QByteArray none = R"({"networks": []})";
    const QByteArray radioOff = R"({"radio": false})";
    const QString self = QStringLiteral("RouterSetupDetect");
    // Builds what the radio guide must receive. radioGuide(0) holds retryCount 0 for its prompt
    // and radioRetryCount 1 for the detection page it leads back to, which is the input of the
    // "second time" row.
    auto radioGuide = [&](int retry) {
        return map({{"retryCount", retry},
                    {"nextPageName", self},
                    {"nextPageParams", map({{"radioRetryCount", retry + 1}})}});
    };
    // A search that finds nothing still succeeds: the result is 0 and the empty list decides what
    // follows.
    const QStringList found{"searchSsid result: 0"};

    // Without an interface there is nothing to switch on or retry, so the first result leads
    // straight to the cable.
    QTest::newRow("no WLAN interface: cable")
        << QByteArray(R"({"interfaces": []})") << QVariantMap() << "LanSetupConnectPC" << QVariantMap()
        << QStringList{"searchSsid result: -6998"};
    // The count of 1 given here is not handed on: the guide gets a next page name and no next
    // parameters.
    QTest::newRow("service stopped: service guide")
        << QByteArray(R"({"service": {"state": "stopped"}})") << map({{"radioRetryCount", 1}})
        << "WlanServiceGuide" << map({{"nextPageName", self}}) << QStringList{"searchSsid result: -6999"};
    QTest::newRow("radio off, first time") << radioOff << QVariantMap() << "WlanRadioGuide" << radioGuide(0)
                                           << QStringList{"searchSsid result: -7000"};
    QTest::newRow("radio off, second time") << radioOff << map({{"radioRetryCount", 1}}) << "WlanRadioGuide"
                                            << radioGuide(1) << QStringList{"searchSsid result: -7000"};
    // A text that is no number counts as 0, so this row expects the same as the first time.
    QTest::newRow("radio off, count not a number") << radioOff << map({{"radioRetryCount", "abc"}})
                                                   << "WlanRadioGuide" << radioGuide(0)
                                                   << QStringList{"searchSsid result: -7000"};
    // Two rounds through the radio guide are allowed, with counts 0 and 1. At 2 the page turns to
    // the cable.
    QTest::newRow("radio off, third time: cable") << radioOff << map({{"radioRetryCount", 2}})
                                                  << "LanSetupConnectPC" << QVariantMap()
                                                  << QStringList{"searchSsid result: -7000"};
    QTest::newRow("no router: power guide") << none << QVariantMap() << "RouterPowerGuide1" << QVariantMap()
                                            << found;
    QTest::newRow("no router after power guide: reset guide")
        << none << map({{"powerRetryCount", 1}}) << "RouterPowerGuide2" << QVariantMap() << found;
    QTest::newRow("no router after reset guide: cable")
        << none << map({{"powerRetryCount", 2}}) << "LanSetupConnectPC" << QVariantMap() << found;
    // The two guides belong to the counts 0 and 1 exactly. Another value, negative ones included,
    // falls through to the cable.
    QTest::newRow("no router, odd count: cable")
        << none << map({{"powerRetryCount", -1}}) << "LanSetupConnectPC" << QVariantMap() << found;
    // Both list calls fail, which gives the general result -1. Unlike the three special results
    // above, it is tried once more before the fallback, hence two result lines and the counters 1
    // and 2.
    QTest::newRow("other failure twice: cable")
        << QByteArray(R"({"fail": {"WlanGetNetworkBssList": 5, "WlanGetAvailableNetworkList": 5}})")
        << map({{"action", "searchSsid"}}) << "LanSetupConnectPC" << QVariantMap()
        << QStringList{"searchSsid result: -1", "research ssid 1", "searchSsid result: -1", "fallback to LAN 2"};
}

void TestDetectRoad::searchOutcomes()
{
    QFETCH(QByteArray, wlan);
    QFETCH(QVariantMap, params);
    QFETCH(QString, target);
    QFETCH(QVariantMap, targetParams);
    QFETCH(QStringList, lines);

    // The PC must be set up before the page opens, because the search begins with it.
    setMachine(wlan);
    start(params);
    // The result comes later from the event loop, so right after start() the detection page itself
    // is still the popup.
    QCOMPARE(popupName(), QStringLiteral("RouterSetupDetect"));
    QVERIFY(waitForStub(20000));
    QCOMPARE(popupName(), target);
    QCOMPARE(AppHarness::popup()->params(), targetParams);
    QCOMPARE(m_log.lines(), lines);
}

void TestDetectRoad::oneRouterIsJoinedByAFreshPage()
{
    // One access point of the factory SSID: a new detection page joins it,
    // with fresh counts.
    const QString router = addRouter();
    // Both counts are given so that their absence from the new page's parameters, checked below,
    // means something.
    start(map({{"powerRetryCount", 1}, {"radioRetryCount", 1}}));
    QPointer<AppPage> first = AppHarness::popup();
    // waitForStub() does not fit here, since the page that follows is another real detection page.
    // The wait is for a popup other than the first.
    QVERIFY(QTest::qWaitFor([&] { return AppHarness::popup() && AppHarness::popup() != first; }, 20000));
    QCOMPARE(popupName(), QStringLiteral("RouterSetupDetect"));
    const QVariantMap params = AppHarness::popup()->params();
    // QVariantMap keeps its keys sorted, so this list is in a fixed order. It also shows that
    // neither retry count was carried over.
    QCOMPARE(params.keys(), (QStringList{"action", "connectSsid"}));
    QCOMPARE(params.value(QStringLiteral("action")).toString(), QStringLiteral("connectSsid"));
    const QVariantMap entry = params.value(QStringLiteral("connectSsid")).toMap();
    QCOMPARE(entry.value(QStringLiteral("ssid")).toString(), kFactorySsid);
    // The parameter holds the raw bytes of the address, so they are turned into upper-case hex to
    // compare with the simulator's text.
    QCOMPARE(entry.value(QStringLiteral("mac")).toByteArray().toHex().toUpper(), macOf(router).toLatin1());
    // Ends the second page's attempt to join before the next router is added.
    closeAll();

    // Two: the user chooses.
    addRouter();
    start(QVariantMap());
    QVERIFY(waitForStub(20000));
    QCOMPARE(popupName(), QStringLiteral("WlanMultipleRouterSelect"));
    QCOMPARE(AppHarness::popup()->params().value(QStringLiteral("ssidList")).toList().size(), 2);
}

void TestDetectRoad::wlanRoadToWanDetection()
{
    const QString router = addRouter();
    const QString mac = macOf(router);
    start(QVariantMap());
    // On a timeout the message is the log so far, which shows the step where the road stopped.
    QVERIFY2(waitForStub(60000), qPrintable(m_log.lines().join(QLatin1Char('\n'))));
    QCOMPARE(popupName(), QStringLiteral("RouterWanDetect"));
    // The WAN page is opened without parameters; it finds the router through the globals and
    // settings checked below.
    QCOMPARE(AppHarness::popup()->params(), QVariantMap());

    const QString name = app().wifiName();
    // The digits differ from run to run, so the name is checked by its pattern here and then used
    // as the expected value everywhere below.
    QVERIFY2(QRegularExpression(QStringLiteral("^tamrix\\d{4}$")).match(name).hasMatch(), qPrintable(name));
    const QStringList lines = m_log.lines();
    // Filtering keeps the log's own order, so this checks the sequence of steps too: join, find
    // the router, rename it, write the profile, reconnect.
    QCOMPARE(linesStarting(lines, {"LOCKDOWN", "EVERYTHING", "changeWifiName", "Now try", "createWlanProfile",
                                   "reconnect", "connectSsid", "searchSsid"}),
             (QStringList{"searchSsid result: 0", "connectSsid result: 0", "EVERYTHING OK!",
                          QStringLiteral("LOCKDOWN: LAN ? 0 %1 %2").arg(mac, router), "changeWifiName start",
                          "changeWifiName result: 0", QStringLiteral("Now try to write WLAN profile %1").arg(name),
                          "createWlanProfile result: 0", "reconnectRouter result: 0", "reconnect OK!"}));

    // The router is renamed, open; the PC holds a profile of the new name
    // and is associated with it; the router is kept for the later pages.
    const QJsonObject state = m_sim.router(router);
    QCOMPARE(state.value(QStringLiteral("ssid")).toString(), name);
    QCOMPARE(state.value(QStringLiteral("security")).toString(), QStringLiteral("None"));
    // Network and profile are checked separately: the PC must be on the renamed network, and
    // through the profile written for it.
    QCOMPARE(standin::World::get(QStringLiteral("wlan.connection.ssid")).toString(), name);
    QCOMPARE(standin::World::get(QStringLiteral("wlan.connection.profile")).toString(), name);
    QCOMPARE(g_routerMac, mac);
    QCOMPARE(g_routerViaLan, false);
    // Later requests go to the router that was found, by its address.
    QCOMPARE(AppHarness::bean()->soapCore()->host(), router);
    QSettings file(AppHarness::settingsFilePath(), QSettings::IniFormat);
    QCOMPARE(file.value(QStringLiteral("Config/RouterMac")).toString(), mac);
    QCOMPARE(file.value(QStringLiteral("Config/WlanProfileName")).toString(), name);
}

void TestDetectRoad::cableRoad_data()
{
    QTest::addColumn<QStringList>("ssids");   // routers behind the cable, in gateway order
    QTest::addColumn<bool>("withWlan");       // the PC also has WLAN
    QTest::addColumn<QString>("target");
    QTest::addColumn<QStringList>("lines");

    // Without WLAN the profile cannot be written, and the result is -6998. On the cable road this
    // does not stop the page, which goes on to reconnect, whereas a -1 at this step is retried in
    // wlanFailures().
    QTest::newRow("factory router, PC without WLAN")
        << QStringList{"tamrix_new"} << false << "RouterWanDetect"
        << QStringList{"connectLan start", "discoverRouterSoap result: 0", "0 tamrix_new", "EVERYTHING OK! 2",
                       "LOCKDOWN", "changeWifiName start", "changeWifiName result: 0", "Now try",
                       "createWlanProfile result: -6998", "reconnectRouter result: 0", "reconnect OK!"};
    // Each answering router is logged with its index and name. The first has been renamed already
    // and is passed over for the second.
    QTest::newRow("renamed router first, factory router second")
        << QStringList{"tamrix1234", "tamrix_new"} << true << "RouterWanDetect"
        << QStringList{"connectLan start", "discoverRouterSoap result: 0", "0 tamrix1234", "1 tamrix_new",
                       "EVERYTHING OK! 2", "LOCKDOWN", "changeWifiName start", "changeWifiName result: 0",
                       "Now try", "createWlanProfile result: 0", "reconnectRouter result: 0", "reconnect OK!"};
    // Discovery itself succeeds here, but no name matches. The page calls for help at once, with
    // the counter at 0, and does not search again.
    QTest::newRow("no router in factory state")
        << QStringList{"TAMRIX_NEW"} << true << "CallHelp"
        << QStringList{"connectLan start", "discoverRouterSoap result: 0", "0 TAMRIX_NEW",
                       "always failed 0, call help!"};
    // Silence is treated differently from a wrong name: the whole cable step runs a second time
    // before the page gives up.
    QTest::newRow("no router answers") << QStringList{} << true << "CallHelp"
                                       << QStringList{"connectLan start", "discoverRouterSoap result: -1",
                                                      "reconnect LAN 1", "connectLan start",
                                                      "discoverRouterSoap result: -1",
                                                      "always failed 2, call help!"};
}

void TestDetectRoad::cableRoad()
{
    QFETCH(QStringList, ssids);
    QFETCH(bool, withWlan);
    QFETCH(QString, target);
    QFETCH(QStringList, lines);

    // Filled in the order of ssids, which is the order in which the PC lists its gateways and the
    // page logs them.
    QStringList gateways;
    for (const QString &ssid : ssids)
        gateways << addRouter(QJsonObject{{QStringLiteral("world"), false}, {QStringLiteral("ssid"), ssid}});
    // The PC still needs a gateway to ask. This address does not answer, which gives the discovery
    // result -1.
    if (gateways.isEmpty())
        gateways << SimAddress::silent(0);
    setMachine(withWlan ? "{}" : R"({"interfaces": []})", gateways);

    start(map({{"action", "connectLan"}}));
    QVERIFY2(waitForStub(60000), qPrintable(m_log.lines().join(QLatin1Char('\n'))));
    QCOMPARE(popupName(), target);
    QCOMPARE(AppHarness::popup()->params(), QVariantMap());
    QStringList got = m_log.lines();
    // These two lines end in a MAC, an address or a random name that the data rows cannot know, so
    // they are cut to their fixed beginning. For example, "Now try to write WLAN profile
    // tamrix1234" becomes "Now try".
    for (QString &line : got)
        for (const char *shortened : {"LOCKDOWN", "Now try"})
            if (line.startsWith(QLatin1String(shortened)))
                line = QLatin1String(shortened);
    QCOMPARE(got, lines);

    if (target == QLatin1String("RouterWanDetect")) {
        // In both rows that succeed, the factory router is the last one listed.
        const QString router = gateways.constLast();
        QCOMPARE(g_routerViaLan, true);
        QCOMPARE(g_routerMac, macOf(router));
        // The line shortened above is checked here in full. Its 1 marks the cable, where the WLAN
        // road logs 0.
        QVERIFY(m_log.lines().contains(QStringLiteral("LOCKDOWN: LAN ? 1 %1 %2").arg(macOf(router), router)));
        QCOMPARE(m_sim.router(router).value(QStringLiteral("ssid")).toString(), app().wifiName());
        // Only found again over the cable: no WLAN profile connection.
        QVERIFY(standin::readJournal(QStringLiteral("wlan.connect")).isEmpty());
    } else {
        // When no router is accepted, neither the global nor the setting may name one.
        QCOMPARE(g_routerMac, QString());
        QVERIFY(!AppHarness::settings()->contains(QStringLiteral("Config/RouterMac")));
    }
}

void TestDetectRoad::wlanFailures_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QVariantMap>("targetParams");
    QTest::addColumn<QStringList>("lines");
    // Tells whether the road got far enough to store the router before it failed.
    QTest::addColumn<bool>("routerStored");

    // The join is tried twice. Nothing has been changed on a router yet, so the cable is still a
    // way on.
    QTest::newRow("join fails twice")
        << "join" << "LanSetupConnectPC" << QVariantMap()
        << QStringList{"connectSsid result: -1", "reconnect ssid 1", "connectSsid result: -1", "fallback to LAN 2"}
        << false;
    // Four repeats are logged after the first attempt, five in all, before the page falls back to
    // the cable.
    QTest::newRow("router never answers on the joined network")
        << "discovery" << "LanSetupConnectPC" << QVariantMap()
        << QStringList{"connectSsid result: 0", "redo discovery 1", "redo discovery 2", "redo discovery 3",
                       "redo discovery 4", "fallback to LAN 5"}
        << false;
    // From the rename on, a failure leads to the help page and no longer to the cable, and the
    // router found is already stored.
    QTest::newRow("rename refused twice")
        << "rename" << "CallHelp" << QVariantMap()
        << QStringList{"connectSsid result: 0", "changeWifiName result: -1", "redo changeWifiName 1", "changeWifiName result: -1",
                       "always failed 2, call help!"}
        << true;
    QTest::newRow("profile refused twice")
        << "profile" << "CallHelp" << QVariantMap()
        << QStringList{"connectSsid result: 0", "changeWifiName result: 0", "createWlanProfile result: -1", "redo createProfile 1",
                       "createWlanProfile result: -1", "always failed 2, call help!"}
        << true;
    // A failed reconnection is not repeated by the page, and this is the one row here whose help
    // page gets a parameter.
    QTest::newRow("reconnection fails") << "reconnect" << "CallHelp" << map({{"textId", 110222}})
                                        << QStringList{"connectSsid result: 0", "changeWifiName result: 0", "createWlanProfile result: 0",
                                                       "reconnectRouter result: -1",
                                                       "reconnect failed, need some help?"}
                                        << true;
}

void TestDetectRoad::wlanFailures()
{
    QFETCH(QString, failure);
    QFETCH(QString, target);
    QFETCH(QVariantMap, targetParams);
    QFETCH(QStringList, lines);
    QFETCH(bool, routerStored);

    const QString router = addRouter();
    const QString mac = macOf(router);
    const QString networkPath = QStringLiteral("wlan.networks.0");
    // The changes below go to the first network of the simulated PC, so this makes sure that it is
    // the router just added.
    QCOMPARE(standin::World::get(networkPath + QStringLiteral(".bssids.0")).toString(), mac);
    if (failure == QLatin1String("join")) {
        standin::World::set(networkPath + QStringLiteral(".connect"),
                            QJsonObject{{QStringLiteral("outcome"), QStringLiteral("fail")}});
    } else if (failure == QLatin1String("discovery")) {
        // The joined network leads to an address where nobody answers.
        standin::World::set(networkPath + QStringLiteral(".gateway"), SimAddress::silent(1));
    } else if (failure == QLatin1String("rename")) {
        // The count of -1 keeps the refusal in force for the repeated attempt too, as the row
        // expects two failures.
        m_sim.addFault(QJsonObject{{QStringLiteral("action"), QStringLiteral("ConfigurationStarted")},
                                   {QStringLiteral("kind"), QStringLiteral("rc")},
                                   {QStringLiteral("value"), QStringLiteral("401")},
                                   {QStringLiteral("count"), -1}});
    } else if (failure == QLatin1String("profile")) {
        // The Windows call fails with 5, but the log shows the page's own general result, -1.
        standin::World::set(QStringLiteral("wlan.fail"), QJsonObject{{QStringLiteral("WlanSetProfile"), 5}});
    } else if (failure == QLatin1String("reconnect")) {
        // The first join works, none after it.
        standin::World::set(networkPath + QStringLiteral(".connect"),
                            QJsonArray{QJsonObject{{QStringLiteral("outcome"), QStringLiteral("success")}},
                                       QJsonObject{{QStringLiteral("outcome"), QStringLiteral("fail")}}});
    }

    // Begins at the join and skips the search. The parameters have the form that
    // oneRouterIsJoinedByAFreshPage() finds on the second page, with the MAC as raw bytes.
    start(map({{"action", "connectSsid"},
               {"connectSsid", map({{"ssid", kFactorySsid}, {"mac", QByteArray::fromHex(mac.toLatin1())}})}}));
    QVERIFY(waitForStub(120000));
    QCOMPARE(popupName(), target);
    QCOMPARE(AppHarness::popup()->params(), targetParams);
    // The prefix "reconnect" picks up both "reconnect ssid 1" and "reconnectRouter result: -1".
    // Lines outside the list, such as "Now try", are left out and not checked here.
    QCOMPARE(linesStarting(m_log.lines(), {"connectSsid", "reconnect", "fallback", "redo", "always",
                                           "changeWifiName result", "createWlanProfile"}),
             lines);
    // Stored before the rename; the help page clears it again.
    QSettings file(AppHarness::settingsFilePath(), QSettings::IniFormat);
    // A missing key reads as an empty string, which equals the QString() expected for rows that
    // store nothing.
    QCOMPARE(file.value(QStringLiteral("Config/RouterMac")).toString(), routerStored ? mac : QString());
}

void TestDetectRoad::leavingAbortsTheSearch()
{
    // The search waits in its worker thread; leaving the page ends it
    // without a result and without a navigation.
    setMachine(R"({"networks": []})");
    start(QVariantMap());
    // The QPointer turns null when the page is deleted, so the check after closeAll() shows that
    // the page is gone and not merely hidden.
    QPointer<AppPage> page = AppHarness::popup();
    QVERIFY(page);
    closeAll();
    QVERIFY(!page);
    QVERIFY(!AppHarness::popup());
    // Gives a result still queued from the worker the chance to arrive. If one got through, a
    // popup or the log line below would show it.
    QCoreApplication::processEvents();
    QVERIFY(!AppHarness::popup());
    QVERIFY(!m_log.lines().contains(QStringLiteral("searchSsid result: 0")));
}

int main(int argc, char **argv)
{
    // Uses the real pages as they come, with no childMode, unlike tst_detect_guides.cpp.
    return AppHarness::exec<TestDetectRoad>(argc, argv, AppHarness::realPages());
}

#include "tst_detect_road.moc"
