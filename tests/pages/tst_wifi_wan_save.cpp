// The two saving pages against a simulated router behind the cable: the
// WAN save chain (settings, session close, restart, reconnection, internet
// check) and the WiFi save chain (router password, PC profile,
// reconnection), where each failing step leads, and what state each leaves.
// Runs on the time seam (see the sidecar).
#include "tests/pages/WizardKit.h"

#include "sim/lib/RouterSim.h"
#include "sim/lib/SimHttp.h"
#include "sim/lib/HttpSim.h"

#include "base/AsyncOp.h"

#include <QSignalSpy>

namespace {

// The id initTestCase() gives the SOAP core and openSession() sends, so the session opened by the
// test carries the same id as the application's.
const QString kSession = QStringLiteral("5C1F7B30E2D94A6BM48");

QJsonObject fault(const QString &action, const QString &kind, const QJsonObject &extra = QJsonObject())
{
    // Action and kind are inserted after the copy, so they win over equal keys in extra. No router
    // is named; this test has just one.
    QJsonObject f = extra;
    f.insert(QStringLiteral("action"), action);
    f.insert(QStringLiteral("kind"), kind);
    return f;
}

// The expected log of a run that ends at the help page with a numbered failure: the steps that
// went well, then the closing line.
QStringList failedAt(const QStringList &head, int number)
{
    return head + QStringList{QStringLiteral("Wizard failed %1, fallback to manual select").arg(number)};
}

} // namespace

class TestWifiWanSave : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void wanSave_data();
    void wanSave();
    void wanSaveLeftDuringTheRestartDelay();
    void wanSaveGivesUpWithoutInternet();
    void wifiSave_data();
    void wifiSave();

private:
    // Called before each visit of WanSave, whose chain ends the session with
    // ConfigurationFinished.
    bool openSession();

    PagesLog m_log;
    RouterSim m_sim;
    // The host the internet check asks. Tests without internet point the setting at a silent
    // address instead of stopping this server.
    HttpSim m_internet;
    QString m_router;
    // The router's MAC address as the simulator reports it. It restores g_routerMac before each
    // test and fills in the BSSID of the simulated WLAN.
    QString m_mac;
};

void TestWifiWanSave::initTestCase()
{
    // The ssid has to equal the WiFi name set in init() and the name in the expected "update
    // profile" line.
    m_router = m_sim.addRouter(QJsonObject{{QStringLiteral("world"), false},
                                           {QStringLiteral("ssid"), QStringLiteral("tamrix4321")},
                                           {QStringLiteral("rebootMs"), 4000}});
    QVERIFY(!m_router.isEmpty());
    m_mac = m_sim.router(m_router).value(QStringLiteral("mac")).toString();
    QVERIFY(m_internet.listen(SimAddress::next()) > 0);
    m_internet.addRule(QJsonObject{{QStringLiteral("path"), QStringLiteral("/")},
                                   {QStringLiteral("body"), QStringLiteral("hello")}});
    AppHarness::bean()->soapCore()->setSessionId(kSession);
}

void TestWifiWanSave::init()
{
    closeAll();
    // The two save pages are real, every page they lead to a stand-in.
    QStringList targets = wizardTargets();
    // Taking a page off the stub list is what keeps it real.
    targets.removeAll(QStringLiteral("WanSave"));
    targets.removeAll(QStringLiteral("RouterWlanSave"));
    stubWizardPages(targets);
    m_sim.clearFaults();
    m_sim.clearRequests();
    // The list names the routers reachable by cable. wifiSave() replaces it with an empty one for
    // the rows that run over WLAN.
    setMachine("{}", {m_router});
    AppHarness::bean()->soapCore()->setHost(m_router);
    // Set anew each time, because wanSave() and wanSaveGivesUpWithoutInternet() may have left a
    // silent address here.
    AppHarness::settings()->setValue(QStringLiteral("Config/InternetCheckHost"), m_internet.hostPort());
    app().setWifiName(QStringLiteral("tamrix4321"));
    app().setWifiSecurity(false);
    app().setWifiPassword(QString());
    app().setProfileKey(QString());
    g_routerMac = m_mac;
    g_routerViaLan = true;
    // An earlier test may have restarted the router and finished before it was back, as
    // wanSaveLeftDuringTheRestartDelay() can. Starting while it is down would fail the first
    // request for the wrong reason.
    QVERIFY(QTest::qWaitFor([&] { return m_sim.router(m_router).value(QStringLiteral("up")).toBool(); }, 10000));
    m_log.clear();
}

void TestWifiWanSave::cleanup()
{
    closeAll();
}

// The detection page opens the session the save page closes.
bool TestWifiWanSave::openSession()
{
    AsyncOp *op = AppHarness::bean()->soapCore()->invoke(QStringLiteral("DeviceConfig"),
                                                   QStringLiteral("ConfigurationStarted"),
                                                   QStringLiteral("NewSessionID"), kSession);
    QSignalSpy finished(op, &AsyncOp::finished);
    // A time-out makes wait() return false, and the status of an unfinished operation is then not
    // read.
    const bool done = finished.wait(5000) && op->status() == 0;
    // The caller owns the operation. Its status has been taken above, so it can go before the
    // router is asked.
    delete op;
    // An accepted answer is not enough: the router itself must report the session as open, or the
    // save would be tested from a wrong start.
    return done && m_sim.router(m_router).value(QStringLiteral("session")).toObject()
                       .value(QStringLiteral("open")).toBool();
}

void TestWifiWanSave::wanSave_data()
{
    QTest::addColumn<QVariantMap>("settings");
    QTest::addColumn<QList<QJsonObject>>("faults");
    QTest::addColumn<bool>("internetUp");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QJsonObject>("wan"); // stored on the router; empty: unchanged

    // The log up to an accepted session close. The rows build on it and on the longer list below,
    // so a changed log line needs changing in one place.
    const QStringList saved{"changeRouterWanSettings start", "changeRouterWanSettings result: 0",
                            "ConfigurationFinished result: 0", "ConfigurationFinished response: 0"};
    const QStringList restarted = saved + QStringList{"Delay for apply", "restart router",
                                                      "onRestartRouterFinished result: 0", "Delay for restart",
                                                      "reconnectRouter start", "reconnectRouter result: 0"};
    const QList<QJsonObject> clean;
    const QJsonObject dhcp{{"ConnectionType", "DHCP"}};

    QTest::newRow("DHCP: online, on to the WiFi question")
        << vmap({{"ConnectionType", "dhcp"}}) << clean << true << "WlanSetupGuide"
        << restarted + QStringList{"checkInternet result: 0"} << dhcp;
    // Without a ConnectionType the page falls back to DHCP and runs the same chain as the row
    // above.
    QTest::newRow("empty map saves DHCP") << QVariantMap() << clean << true << "WlanSetupGuide"
                                          << restarted + QStringList{"checkInternet result: 0"} << dhcp;
    // The ampersand has to survive the XML of the SOAP request unchanged. The lower-case "pppoe"
    // of the page is stored as "PPPoE".
    QTest::newRow("dial-up reaches the router")
        << vmap({{"ConnectionType", "pppoe"}, {"ISPLoginname", "user@isp"}, {"ISPPassword", "d1al&pw"}}) << clean
        << true << "WlanSetupGuide" << restarted + QStringList{"checkInternet result: 0"}
        << QJsonObject{{"ConnectionType", "PPPoE"}, {"NewISPLoginname", "user@isp"}, {"NewISPPassword", "d1al&pw"}};
    QTest::newRow("session close without code counts as accepted")
        << vmap({{"ConnectionType", "dhcp"}}) << QList<QJsonObject>{fault("ConfigurationFinished", "rc-absent")}
        << true << "WlanSetupGuide" << restarted + QStringList{"checkInternet result: 0"} << dhcp;
    // The restart and reconnection went well, so the new settings stay stored although the page
    // leads back to detection.
    QTest::newRow("no internet: detect again")
        << vmap({{"ConnectionType", "dhcp"}}) << clean << false << "RouterWanDetect"
        << restarted + QStringList{"checkInternet result: -1", "Seem internet failed, retry"} << dhcp;
    // An absent code counts as a refusal here, unlike at the session close two rows above. The
    // page logs -1 for it.
    QTest::newRow("settings refused: 8")
        << vmap({{"ConnectionType", "dhcp"}}) << QList<QJsonObject>{fault("SetConnectionType", "rc-absent")} << true
        << "CallHelp" << QStringList{"changeRouterWanSettings start", "changeRouterWanSettings result: -1",
                                     "Wizard failed 8, fallback to manual select"}
        << QJsonObject();
    // The log does not show the router's 401: a refusal with a code gives the same -1 and the same
    // number as one without.
    QTest::newRow("settings refused with a code: 8")
        << vmap({{"ConnectionType", "dhcp"}}) << QList<QJsonObject>{fault("SetConnectionType", "rc", {{"value", "401"}})}
        << true << "CallHelp"
        << QStringList{"changeRouterWanSettings start", "changeRouterWanSettings result: -1",
                       "Wizard failed 8, fallback to manual select"}
        << QJsonObject();
    // The type equals the "Static" the router starts with, so it is the absence of
    // ExternalIPAddress in the stored object that shows nothing was taken over.
    QTest::newRow("session close lost: 9")
        << vmap({{"ConnectionType", "static"}, {"ExternalIPAddress", "10.1.2.3"}})
        << QList<QJsonObject>{fault("ConfigurationFinished", "status", {{"status", 500}})} << true << "CallHelp"
        << QStringList{"changeRouterWanSettings start", "changeRouterWanSettings result: 0",
                       "ConfigurationFinished result: -*", "Wizard failed 9, fallback to manual select"}
        << QJsonObject();
    // The settings request was accepted, yet the router keeps its old values: they take effect
    // with an accepted session close.
    QTest::newRow("session close refused: 10")
        << vmap({{"ConnectionType", "dhcp"}}) << QList<QJsonObject>{fault("ConfigurationFinished", "rc", {{"value", "401"}})}
        << true << "CallHelp"
        << QStringList{"changeRouterWanSettings start", "changeRouterWanSettings result: 0",
                       "ConfigurationFinished result: 0", "ConfigurationFinished response: 401",
                       "Wizard failed 10, fallback to manual select"}
        << QJsonObject();
    // The router answers no probe after its restart.
    QTest::newRow("router not found again: 13")
        << vmap({{"ConnectionType", "dhcp"}})
        << QList<QJsonObject>{fault("DeviceInfo#GetInfo", "refuse", {{"count", -1}})} << true << "CallHelp"
        << failedAt(restarted.mid(0, restarted.size() - 1) + QStringList{"reconnectRouter result: -*"}, 13) << dhcp;
    // The restart opens a session of its own, so refusing ConfigurationStarted breaks that step
    // alone. The save is complete by then, which is why DHCP is expected on the router.
    QTest::newRow("restart fails: 21")
        << vmap({{"ConnectionType", "dhcp"}}) << QList<QJsonObject>{fault("ConfigurationStarted", "refuse")} << true
        << "CallHelp"
        << failedAt(saved + QStringList{"Delay for apply", "restart router", "onRestartRouterFinished result: -*"}, 21)
        << dhcp;
}

void TestWifiWanSave::wanSave()
{
    QFETCH(QVariantMap, settings);
    QFETCH(QList<QJsonObject>, faults);
    QFETCH(bool, internetUp);
    QFETCH(QString, target);
    QFETCH(QStringList, lines);
    QFETCH(QJsonObject, wan);

    // A known start that differs from DHCP and PPPoE, so both a stored and an unchanged setting
    // can be recognised.
    m_sim.setRouter(m_router, QJsonObject{{QStringLiteral("wan"), QJsonObject{{"ConnectionType", "Static"}}}});
    if (!internetUp)
        AppHarness::settings()->setValue(QStringLiteral("Config/InternetCheckHost"), SimAddress::silent(0));
    // Must come before the faults are added: the "restart fails" row refuses ConfigurationStarted,
    // which this call needs.
    QVERIFY(openSession());
    for (const QJsonObject &f : faults)
        m_sim.addFault(f);
    // Drops what the preparation may have logged, so the comparison covers the page's own lines.
    m_log.clear();

    app().navigateTo(QStringLiteral("WanSave"), settings);
    QCOMPARE(popupName(), QStringLiteral("WanSave"));
    QVERIFY(waitForStub(60000));
    QCOMPARE(popupName(), target);
    QCOMPARE(AppHarness::popup()->params(), QVariantMap());

    const QStringList got = m_log.lines();
    // Comparing sizes first keeps lines.at(i) in range. A trailing star matches any ending, as in
    // "reconnectRouter result: -*", where the error number may vary.
    bool same = got.size() == lines.size();
    for (int i = 0; same && i < got.size(); ++i)
        same = lines.at(i).endsWith(QLatin1Char('*')) ? got.at(i).startsWith(lines.at(i).chopped(1))
                                                       : got.at(i) == lines.at(i);
    QVERIFY2(same, qPrintable(got.join(QLatin1String(" | "))));

    const QJsonObject stored = m_sim.router(m_router).value(QStringLiteral("wan")).toObject();
    if (wan.isEmpty()) {
        // The whole object is compared, so one additional stored field fails the row as well.
        QCOMPARE(stored, (QJsonObject{{"ConnectionType", "Static"}}));
    } else {
        // Just the listed fields are compared; the router may hold others besides them.
        for (auto it = wan.begin(); it != wan.end(); ++it)
            QCOMPARE(stored.value(it.key()).toString(), it.value().toString());
    }
    // The dial-up password is in no log line of the page.
    const QString secret = settings.value(QStringLiteral("ISPPassword")).toString();
    // Rows without a dial-up password must skip this, since contains() is true for an empty
    // string.
    if (!secret.isEmpty())
        for (const QString &line : got)
            QVERIFY(!line.contains(secret));
}

void TestWifiWanSave::wanSaveLeftDuringTheRestartDelay()
{
    QVERIFY(openSession());
    app().navigateTo(QStringLiteral("WanSave"), vmap({{"ConnectionType", "dhcp"}}));
    // This line comes after the restart request has succeeded, so the page is closed while just
    // its timer is pending.
    QVERIFY(QTest::qWaitFor([&] { return m_log.lines().contains(QStringLiteral("Delay for restart")); }, 20000));
    closeAll();
    // Longer than the scaled 20-second delay: no reconnection starts.
    QTest::qWait(1500);
    // The line that would follow the delay. Its absence shows that the timer did not outlive the
    // page.
    QVERIFY(!m_log.lines().contains(QStringLiteral("reconnectRouter start")));
    QVERIFY(!AppHarness::popup());
}

// Each round without internet reboots the router: the third one ends at the
// help page, and the count starts anew after that.
void TestWifiWanSave::wanSaveGivesUpWithoutInternet()
{
    AppHarness::settings()->setValue(QStringLiteral("Config/InternetCheckHost"), SimAddress::silent(0));
    // Rounds 0 and 1 go back to detection, round 2 gives up at the help page, and round 3 is the
    // first of a new count.
    const QStringList ends{"RouterWanDetect", "RouterWanDetect", "CallHelp", "RouterWanDetect"};
    for (int round = 0; round < ends.size(); ++round) {
        closeAll();
        // The save closed the session of the previous round, so each round needs a new one.
        QVERIFY(openSession());
        m_log.clear();
        app().navigateTo(QStringLiteral("WanSave"), vmap({{"ConnectionType", "dhcp"}}));
        QVERIFY(waitForStub(60000));
        QVERIFY2(popupName() == ends.at(round), qPrintable(QString::number(round)));
        const QStringList got = m_log.lines();
        // value() yields an empty string when the log is too short, so the comparison fails
        // cleanly and last() below is not reached on an empty list.
        QCOMPARE(got.value(got.size() - 2), QStringLiteral("checkInternet result: -1"));
        QCOMPARE(got.last(), round == 2 ? QStringLiteral("Wizard failed 22, fallback to manual select")
                                        : QStringLiteral("Seem internet failed, retry"));
    }
}

void TestWifiWanSave::wifiSave_data()
{
    QTest::addColumn<bool>("viaLan");
    // The simulated WLAN as JSON. @MAC@ and @ROUTER@ are placeholders that wifiSave() fills in.
    QTest::addColumn<QByteArray>("wlan");
    QTest::addColumn<QList<QJsonObject>>("faults");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QStringList>("lines");

    // Common to the rows where the router takes the password. The two refused rows stop before the
    // profile and spell out their lines.
    const QStringList head{"Now call changeRouterWifiPassword", "changeRouterWifiPassword result: 0",
                           "update profile: tamrix4321"};
    const QList<QJsonObject> clean;
    QTest::newRow("over the cable: saved")
        << true << QByteArray("{}") << clean << "RouterSetupComplete"
        << head + QStringList{"createWlanProfile result: 0", "reconnectRouter result: 0", "reconnect OK!"};
    // Over the cable the router can be reached without a profile, so error -6998 is logged and the
    // chain goes on to the end.
    QTest::newRow("over the cable, no WLAN: profile failure only logged")
        << true << QByteArray(R"({"interfaces": []})") << clean << "RouterSetupComplete"
        << head + QStringList{"createWlanProfile result: -6998", "reconnectRouter result: 0", "reconnect OK!"};
    // The same error -6998 ends the chain here: without a profile the PC cannot rejoin the secured
    // network, so no reconnection is logged.
    QTest::newRow("over WLAN, no profile: help")
        << false << QByteArray(R"({"interfaces": []})") << clean << "CallHelp"
        << head + QStringList{"createWlanProfile result: -6998", "always failed call help!"};
    // The network as the router shows it once secured, reached only by WLAN.
    QTest::newRow("over WLAN: saved, joined with the new profile")
        << false
        << QByteArray(R"({"networks": [{"ssid": "tamrix4321", "bssids": ["@MAC@"], "auth": "wpa2psk",
                          "key": "plum&corridor<9>", "gateway": "@ROUTER@"}]})")
        << clean << "RouterSetupComplete"
        << head + QStringList{"createWlanProfile result: 0", "reconnectRouter result: 0", "reconnect OK!"};
    QTest::newRow("router refuses the password")
        << true << QByteArray("{}")
        << QList<QJsonObject>{fault("SetWLANWPAPSKByPassphrase", "rc", {{"value", "401"}})} << "CallHelp"
        << QStringList{"Now call changeRouterWifiPassword", "changeRouterWifiPassword result: -1",
                       "Unexpected failure!"};
    // The password request itself is accepted, but the refused ConfigurationFinished gives the
    // same -1 and leaves the router unsecured, so the password counts as taken only after the
    // commit.
    QTest::newRow("router refuses the commit")
        << true << QByteArray("{}")
        << QList<QJsonObject>{fault("ConfigurationFinished", "rc", {{"value", "401"}})} << "CallHelp"
        << QStringList{"Now call changeRouterWifiPassword", "changeRouterWifiPassword result: -1",
                       "Unexpected failure!"};
}

void TestWifiWanSave::wifiSave()
{
    QFETCH(bool, viaLan);
    QFETCH(QByteArray, wlan);
    QFETCH(QList<QJsonObject>, faults);
    QFETCH(QString, target);
    QFETCH(QStringList, lines);

    // The characters &, < and > have to survive both the SOAP request and the XML of the WLAN
    // profile. The value must equal the "key" in the WLAN row of wifiSave_data().
    const QString password = QStringLiteral("plum&corridor<9>");
    // An earlier row may have secured the router, and a refused row would then find the old
    // passphrase instead of an empty one.
    m_sim.setRouter(m_router, QJsonObject{{QStringLiteral("security"), QStringLiteral("None")},
                                          {QStringLiteral("passphrase"), QString()}});
    wlan.replace("@MAC@", m_mac.toLatin1()).replace("@ROUTER@", m_router.toLatin1());
    // Over WLAN no router is listed for the cable, so the reconnection can succeed just through
    // the new profile.
    setMachine(wlan, viaLan ? QStringList{m_router} : QStringList());
    g_routerViaLan = viaLan;
    for (const QJsonObject &f : faults)
        m_sim.addFault(f);

    app().navigateTo(QStringLiteral("RouterWlanSave"), vmap({{"wifiPassword", password}}));
    QCOMPARE(popupName(), QStringLiteral("RouterWlanSave"));
    QVERIFY(waitForStub(60000));
    QCOMPARE(popupName(), target);
    QCOMPARE(AppHarness::popup()->params(), QVariantMap());
    QCOMPARE(m_log.lines(), lines);

    // The profile key is set first; the password once the router took it;
    // secured only at the very end.
    const bool accepted = lines.contains(QStringLiteral("changeRouterWifiPassword result: 0"));
    // Accepted and done differ in the row "over WLAN, no profile": the router is secured and
    // wifiPassword() is set, yet wifiSecurity() stays false because the PC did not get back.
    const bool done = target == QLatin1String("RouterSetupComplete");
    // Holds for the refused rows too, where wifiPassword() is still empty.
    QCOMPARE(app().profileKey(), password);
    QCOMPARE(app().wifiPassword(), accepted ? password : QString());
    QCOMPARE(app().wifiSecurity(), done);
    const QJsonObject router = m_sim.router(m_router);
    QCOMPARE(router.value(QStringLiteral("ssid")).toString(), QStringLiteral("tamrix4321"));
    QCOMPARE(router.value(QStringLiteral("passphrase")).toString(), accepted ? password : QString());
    QCOMPARE(router.value(QStringLiteral("security")).toString(),
             accepted ? QStringLiteral("WPA2-PSK") : QStringLiteral("None"));
    for (const QString &line : m_log.lines())
        QVERIFY(!line.contains(password));
    // Over the cable the chain finishes without joining the WLAN, so there is no connection to
    // check.
    if (done && !viaLan) {
        // Joined through the profile written for the secured network.
        const QJsonObject wlanNow = standin::World::read().value(QStringLiteral("wlan")).toObject();
        QCOMPARE(wlanNow.value(QStringLiteral("connection")).toObject().value(QStringLiteral("profile")).toString(),
                 QStringLiteral("tamrix4321"));
    }
}

int main(int argc, char **argv)
{
    return AppHarness::exec<TestWifiWanSave>(argc, argv, AppHarness::realPages());
}

#include "tst_wifi_wan_save.moc"
