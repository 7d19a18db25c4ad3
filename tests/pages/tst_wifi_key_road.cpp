// A WiFi key from the password form to the PC's association, after the
// router was found over WLAN or over the cable: the router takes the key,
// the PC's profile holds it in a form the WLAN service accepts, the PC joins
// the secured network with it, and the router stays in the settings. The
// detection, security and save pages and the help page are real; the WAN
// pages and the completion page are stand-ins. Runs on the time seam (see
// the sidecar).
#include "tests/pages/WizardKit.h"

#include "sim/lib/RouterSim.h"

#include "base/AsyncOp.h"

#include <standin/wlan_world.h>

#include <QSignalSpy>

class TestWifiKeyRoad : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void keyReachesRouterAndPc_data();
    void keyReachesRouterAndPc();

private:
    PagesLog m_log;
    RouterSim m_sim;
};

void TestWifiKeyRoad::initTestCase()
{
    QStringList stubbed = wizardTargets();
    for (const char *real : {"RouterWlanSecurity", "RouterWlanSave", "WlanInvalidPassword", "CallHelp"})
        stubbed.removeAll(QLatin1String(real));
    stubWizardPages(stubbed);
}

void TestWifiKeyRoad::init()
{
    closeAll();
    for (const QString &router : m_sim.routers())
        m_sim.removeRouter(router);
    setMachine("{}");
    AppHarness::settings()->remove(QStringLiteral("Config/RouterMac"));
    AppHarness::settings()->remove(QStringLiteral("Config/WlanProfileName"));
    app().setWifiSecurity(false);
    app().setWifiPassword(QString());
    app().setProfileKey(QString());
    g_routerMac.clear();
    g_routerViaLan = false;
    m_log.clear();
}

void TestWifiKeyRoad::cleanup()
{
    closeAll();
}

void TestWifiKeyRoad::keyReachesRouterAndPc_data()
{
    QTest::addColumn<bool>("viaLan");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("keyType"); // as the PC's profile document names it

    const QString hex = QStringLiteral("9F8E7D6C5B4A39281706F5E4D3C2B1A0abcdef0123456789fedcba9876543210");
    QTest::newRow("WiFi road, 64 hexadecimal digits") << false << hex << "networkKey";
    QTest::newRow("cable road, 64 hexadecimal digits") << true << hex << "networkKey";
    QTest::newRow("WiFi road, passphrase") << false << "plum-orchard-42" << "passPhrase";
}

void TestWifiKeyRoad::keyReachesRouterAndPc()
{
    QFETCH(bool, viaLan);
    QFETCH(QString, key);
    QFETCH(QString, keyType);

    // A factory-new router whose WiFi the PC sees; on the cable road it is
    // also the gateway of the wired adapter.
    const QString router = m_sim.addRouter(QJsonObject());
    QVERIFY(!router.isEmpty());
    const QString mac = m_sim.router(router).value(QStringLiteral("mac")).toString();
    QVariantMap detect{{QStringLiteral("action"), QStringLiteral("connectLan")}};
    if (viaLan) {
        standin::World::update([&](QJsonObject &doc) {
            doc.insert(QStringLiteral("adapters"),
                       QJsonObject{{QStringLiteral("wired"),
                                    QJsonArray{QJsonObject{{QStringLiteral("address"), QStringLiteral("127.0.0.101")},
                                                           {QStringLiteral("gateway"), router}}}}});
        });
    } else {
        detect = vmap({{"action", "connectSsid"},
                       {"connectSsid", vmap({{"ssid", "tamrix_new"}, {"mac", QByteArray::fromHex(mac.toLatin1())}})}});
    }
    app().navigateTo(QStringLiteral("RouterSetupDetect"), detect);
    QVERIFY2(waitForStub(60000), qPrintable(m_log.lines().join(QLatin1Char('\n'))));
    QCOMPARE(popupName(), QStringLiteral("RouterWanDetect"));
    QCOMPARE(g_routerViaLan, viaLan);
    const QString name = app().wifiName();

    // The user types the key twice and confirms it.
    app().navigateTo(QStringLiteral("RouterWlanSecurity"), QVariantMap());
    QVERIFY(QTest::qWaitFor([] { return popupName() == QLatin1String("RouterWlanSecurity"); }, 5000));
    typeInto("passwordEdit1", key);
    typeInto("passwordEdit2", key);
    QPushButton *ok = popupChild<QPushButton>("okButton");
    QVERIFY(ok && ok->isEnabled());
    QTest::mouseClick(ok, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor(
        [] {
            const QString shown = popupName();
            return shown == QLatin1String("RouterSetupComplete") || shown == QLatin1String("CallHelp")
                || shown == QLatin1String("WlanInvalidPassword");
        },
        60000));
    QVERIFY2(popupName() == QLatin1String("RouterSetupComplete"), qPrintable(m_log.lines().join(QLatin1Char('\n'))));

    // The router holds the key.
    const QJsonObject state = m_sim.router(router);
    QCOMPARE(state.value(QStringLiteral("ssid")).toString(), name);
    QCOMPARE(state.value(QStringLiteral("security")).toString(), QStringLiteral("WPA2-PSK"));
    QCOMPARE(state.value(QStringLiteral("passphrase")).toString(), key);

    // The PC's profile of that name holds it too, under its proper type.
    standin::wlan::Profile profile;
    QVERIFY(standin::wlan::findProfile(standin::World::read(), name, &profile));
    QVERIFY(profile.secured);
    QCOMPARE(profile.key, key);
    QVERIFY2(profile.xml.contains("<keyType>" + keyType + "</keyType>"), qPrintable(profile.xml));

    // Over WLAN the PC is on the secured network already; either way it
    // joins it with that profile.
    if (!viaLan) {
        const standin::wlan::Connection now = standin::wlan::currentConnection();
        QVERIFY(now.connected && now.secured);
        QCOMPARE(now.profile, name);
    }
    std::unique_ptr<AsyncOp> join(AppHarness::bean()->system()->connectWlanProfile(name, true));
    QSignalSpy joined(join.get(), &AsyncOp::finished);
    QVERIFY(joined.wait(30000));
    QCOMPARE(join->status(), 0);
    QCOMPARE(join->value("profileName").toString(), name);
    QCOMPARE(join->value("securityEnabled").toBool(), true);

    // The router is still the configured one.
    QSettings file(AppHarness::settingsFilePath(), QSettings::IniFormat);
    QCOMPARE(file.value(QStringLiteral("Config/RouterMac")).toString(), mac);
    QCOMPARE(file.value(QStringLiteral("Config/WlanProfileName")).toString(), name);
    QVERIFY(app().wifiSecurity());
}

int main(int argc, char **argv)
{
    return AppHarness::exec<TestWifiKeyRoad>(argc, argv, AppHarness::realPages());
}

#include "tst_wifi_key_road.moc"
