// The WAN detection page against a simulated router: where each answer of
// the router's detection leads, the walk through both cable guides, the
// failures of either request, the repeats after time-outs and leaving while
// a request is pending. Runs on the time seam (see the sidecar).
#include "tests/pages/WizardKit.h"

#include "sim/lib/RouterSim.h"
#include "tests/support/RouterOpsKit.h"

namespace {

// Given to the SOAP core in initTestCase() and compared in outcomes() with the NewSessionID
// argument of the first request, so both ends must use this one constant.
const QString kSession = QStringLiteral("5C1F7B30E2D94A6BM48");

// On every router, until removed unless extra gives a count.
QJsonObject fault(const QString &action, const QString &kind, const QJsonObject &extra = QJsonObject())
{
    return RouterOpsKit::fault(QStringLiteral("*"), action, kind, extra);
}

// The lines logged once the session is accepted and the detection request has come back with
// result 0. The list stops before the detection's responseCode, so a row can append whichever code
// it provokes; rows that fail earlier spell out their own lines.
QStringList okHead()
{
    return {"start configuration now", "ConfigurationStarted result: 0", "ConfigurationStarted responseCode: 0",
            "SetSmartWizardDetection start", "SetSmartWizardDetection result: 0"};
}

// An expected line ending in "*" matches any line with that beginning.
bool sameLines(const QStringList &got, const QStringList &want)
{
    // Equal sizes make want.at(i) valid for each i below, and they turn a surplus or absent log
    // line into a failure.
    if (got.size() != want.size())
        return false;
    for (int i = 0; i < got.size(); ++i) {
        const QString &w = want.at(i);
        // chopped(1) drops the star before comparing: "ConfigurationStarted result: -*" accepts a
        // negative result whatever its number, but not "ConfigurationStarted result: 0".
        if (w.endsWith(QLatin1Char('*')) ? !got.at(i).startsWith(w.chopped(1)) : got.at(i) != w)
            return false;
    }
    return true;
}

} // namespace

// Opens the real detection page against one simulated router that lives for the whole run. Opening
// the page starts the traffic: ConfigurationStarted first, then SetSmartWizardDetection, whose
// answer picks the next page. The tests judge a run by the page reached, its parameters, the log
// lines and the requests the router saw. Faults, the answer and the stubbed pages therefore have
// to be in place before navigateTo().
class TestWanDetect : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void outcomes_data();
    // QtTest runs this once per row of outcomes_data(), with init() and cleanup() around each row,
    // so a row inherits no faults or log lines.
    void outcomes();
    void downWalksThroughBothGuides();
    void unansweredDetectionIsRepeatedThreeTimes();
    void leavingAbortsThePendingRequest();

private:
    bool waitForNavigation(int ms) { return waitForStub(ms); }

    PagesLog m_log;
    RouterSim m_sim;
    // The value addRouter() returned. It serves both as the SOAP host and as the key for settings,
    // requests and connection counts in m_sim.
    QString m_router;
};

void TestWanDetect::initTestCase()
{
    m_router = m_sim.addRouter(QJsonObject{{QStringLiteral("world"), false}});
    // A failure here makes QtTest skip the test functions, none of which could work without a
    // router.
    QVERIFY(!m_router.isEmpty());
    AppHarness::bean()->soapCore()->setHost(m_router);
    AppHarness::bean()->soapCore()->setSessionId(kSession);
}

void TestWanDetect::init()
{
    // Closing comes first, so that a page left open cannot add requests or log lines after the
    // clearing below.
    closeAll();
    // The detection page and its guides are real, every target a stand-in.
    stubWizardPages(QStringList{QStringLiteral("CallHelp")} + wizardTargets().mid(4));
    // A fault without a count stays in force, so one row's fault would otherwise hit the rows
    // after it.
    m_sim.clearFaults();
    m_sim.clearRequests();
    m_sim.setRouter(m_router, QJsonObject{{QStringLiteral("wanDetect"), QStringLiteral("DHCP")}});
    m_log.clear();
}

void TestWanDetect::cleanup()
{
    closeAll();
}

void TestWanDetect::outcomes_data()
{
    QTest::addColumn<QString>("detected");
    // The parameters the page is opened with. The rows use just routerWanGuide, the stage of the
    // cable guides already shown.
    QTest::addColumn<QVariantMap>("params");
    QTest::addColumn<QList<QJsonObject>>("faults");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QVariantMap>("targetParams");
    QTest::addColumn<QStringList>("lines");

    const QVariantMap none;
    const QList<QJsonObject> clean;
    // Expected when the guides are used up. The failure rows reach CallHelp with no parameters, so
    // this map tells the two ways to that page apart.
    const QVariantMap help110221 = vmap({{"textId", 110221}});
    // Completes okHead() for a detection that was accepted. With an empty type, trimmed() cuts the
    // trailing space and the expected line becomes "Conn type:".
    auto answered = [](const QString &type, const QString &code = QStringLiteral("0")) {
        return okHead() + QStringList{QStringLiteral("SetSmartWizardDetection responseCode: ") + code,
                                      (QStringLiteral("Conn type: ") + type).trimmed()};
    };

    // The answer is matched without regard to case and handed on as lower-case "dhcp", while the
    // log keeps the router's spelling, as the next row shows with "dhcp".
    QTest::newRow("DHCP: save it") << "DHCP" << none << clean << "WanSave"
                                   << vmap({{"ConnectionType", "dhcp"}}) << answered("DHCP");
    QTest::newRow("dhcp, any case") << "dhcp" << none << clean << "WanSave"
                                    << vmap({{"ConnectionType", "dhcp"}}) << answered("dhcp");
    QTest::newRow("STATIC: address form") << "STATIC" << none << clean << "WanStatic" << none
                                          << answered("STATIC");
    QTest::newRow("PPPoE: dial form") << "PPPoE" << none << clean << "WanDial" << none << answered("PPPoE");
    // The dial form is the fallback: a word that is not DHCP, Static or Down leads there just as
    // PPPoE does.
    QTest::newRow("other word: dial form") << "Bigpond" << none << clean << "WanDial" << none
                                           << answered("Bigpond");
    // The router is set to DHCP but the fault drops NewConnectionType from its answer, so the page
    // sees an empty type and takes the fallback instead of saving DHCP.
    QTest::newRow("no type field: dial form")
        << "DHCP" << none << QList<QJsonObject>{fault("SetSmartWizardDetection", "missing",
                                                      QJsonObject{{"field", "NewConnectionType"}})}
        << "WanDial" << none << answered(QString());
    // With the cable reported down the stage decides: none gives guide 1, stage 1 gives guide 2,
    // and stage 2 gives the help page.
    QTest::newRow("down, first visit") << "down" << none << clean << "RouterWanGuide1" << none
                                       << answered("down");
    QTest::newRow("down after guide 1") << "Down" << vmap({{"routerWanGuide", 1}}) << clean << "RouterWanGuide2"
                                        << none << answered("Down");
    QTest::newRow("down after guide 2") << "Down" << vmap({{"routerWanGuide", 2}}) << clean << "CallHelp"
                                        << help110221 << answered("Down");
    // Stages outside the walk, 5 here and -1 below, end at the help page with the same text
    // instead of starting the guides over.
    QTest::newRow("down, odd stage 5") << "Down" << vmap({{"routerWanGuide", 5}}) << clean << "CallHelp"
                                       << help110221 << answered("Down");
    QTest::newRow("down, odd stage -1") << "Down" << vmap({{"routerWanGuide", -1}}) << clean << "CallHelp"
                                        << help110221 << answered("Down");
    QTest::newRow("static with stage: stage ignored") << "Static" << vmap({{"routerWanGuide", 1}}) << clean
                                                      << "WanStatic" << none << answered("Static");

    // ResponseCodes: 0 and 1 pass; absent or non-numeric count as 0.
    QTest::newRow("detection code 1 accepted")
        << "Static" << none << QList<QJsonObject>{fault("SetSmartWizardDetection", "rc", {{"value", "1"}})}
        << "WanDial" << none << answered(QString(), QStringLiteral("1"));
    QTest::newRow("codes absent at both requests")
        << "Static" << none
        << QList<QJsonObject>{fault("ConfigurationStarted", "rc-absent"), fault("SetSmartWizardDetection", "rc-absent")}
        << "WanStatic" << none << answered("Static");
    // The log shows the code after conversion, so "abc" is expected as 0, and the type in the same
    // answer is still used.
    QTest::newRow("detection code not a number")
        << "DHCP" << none << QList<QJsonObject>{fault("SetSmartWizardDetection", "rc", {{"value", "abc"}})}
        << "WanSave" << vmap({{"ConnectionType", "dhcp"}}) << answered("DHCP");
    // A refused detection logs no "Conn type" line: the code is checked before the type, and the
    // router's DHCP has no effect.
    QTest::newRow("detection code 2")
        << "DHCP" << none << QList<QJsonObject>{fault("SetSmartWizardDetection", "rc", {{"value", "2"}})}
        << "CallHelp" << none
        << okHead() + QStringList{"SetSmartWizardDetection responseCode: 2", "Wizard failed 4, fallback to manual select"};
    QTest::newRow("detection code -1")
        << "DHCP" << none << QList<QJsonObject>{fault("SetSmartWizardDetection", "rc", {{"value", "-1"}})}
        << "CallHelp" << none
        << okHead() + QStringList{"SetSmartWizardDetection responseCode: -1", "Wizard failed 4, fallback to manual select"};

    // Failures.
    QTest::newRow("session not opened: transport")
        << "DHCP" << none << QList<QJsonObject>{fault("ConfigurationStarted", "refuse")} << "CallHelp" << none
        << QStringList{"start configuration now", "ConfigurationStarted result: -*",
                       "Wizard failed 1, fallback to manual select"};
    // The request itself succeeds, result 0, and the code refuses it. Each check has its own
    // number: 1 and 2 for the session's result and code, 3 and 4 for the detection's.
    QTest::newRow("session refused")
        << "DHCP" << none << QList<QJsonObject>{fault("ConfigurationStarted", "rc", {{"value", "401"}})}
        << "CallHelp" << none
        << QStringList{"start configuration now", "ConfigurationStarted result: 0",
                       "ConfigurationStarted responseCode: 401", "Wizard failed 2, fallback to manual select"};
    // An HTTP error shows up as a negative result and ends the run at once. The single "start"
    // line shows that it is not repeated, unlike a time-out.
    QTest::newRow("detection HTTP error")
        << "DHCP" << none << QList<QJsonObject>{fault("SetSmartWizardDetection", "status", {{"status", 503}})}
        << "CallHelp" << none
        << QStringList{"start configuration now", "ConfigurationStarted result: 0",
                       "ConfigurationStarted responseCode: 0", "SetSmartWizardDetection start",
                       "SetSmartWizardDetection result: -*", "Wizard failed 3, fallback to manual select"};
}

void TestWanDetect::outcomes()
{
    QFETCH(QString, detected);
    QFETCH(QVariantMap, params);
    QFETCH(QList<QJsonObject>, faults);
    QFETCH(QString, target);
    QFETCH(QVariantMap, targetParams);
    QFETCH(QStringList, lines);

    // Stubs two entries more than init() does, the guides among them, so that a "down" row stops
    // at the guide it reaches.
    stubWizardPages(QStringList{QStringLiteral("CallHelp")} + wizardTargets().mid(2));
    m_sim.setRouter(m_router, QJsonObject{{QStringLiteral("wanDetect"), detected}});
    for (const QJsonObject &f : faults)
        m_sim.addFault(f);
    // The faults are registered by now because the page starts its requests when opened. The name
    // is compared right after, without waiting, so the page has to be up when this call returns.
    app().navigateTo(QStringLiteral("RouterWanDetect"), params);
    QCOMPARE(popupName(), QStringLiteral("RouterWanDetect"));
    QVERIFY(waitForNavigation(20000));
    QCOMPARE(popupName(), target);
    QCOMPARE(AppHarness::popup()->params(), targetParams);
    QVERIFY2(sameLines(m_log.lines(), lines), qPrintable(m_log.lines().join(QLatin1String(" | "))));

    // The session is opened with the application's session id.
    const QList<RouterSimRequest> sent = m_sim.requests(m_router);
    // Guards first() below, which must not be called on an empty list.
    QVERIFY(!sent.isEmpty());
    QCOMPARE(sent.first().action, QStringLiteral("ConfigurationStarted"));
    QCOMPARE(sent.first().argNames(), QStringList{QStringLiteral("NewSessionID")});
    QCOMPARE(sent.first().arg(QStringLiteral("NewSessionID")), kSession);
}

void TestWanDetect::downWalksThroughBothGuides()
{
    // Each guide's Next comes back with the stage raised.
    m_sim.setRouter(m_router, QJsonObject{{QStringLiteral("wanDetect"), QStringLiteral("Down")}});
    app().navigateTo(QStringLiteral("RouterWanDetect"), QVariantMap());

    // The router answers "Down" each time. Without a stage the page leads to guide 1, whose Next
    // returns with stage 1; that leads to guide 2, whose Next returns with stage 2; the third
    // detection then ends at the help page.
    for (const char *guide : {"RouterWanGuide1", "RouterWanGuide2"}) {
        QVERIFY(QTest::qWaitFor([&] { return popupName() == QLatin1String(guide); }, 20000));
        // A QPointer turns null if the page is deleted on leaving, so the wait for a change below
        // holds no dangling pointer.
        QPointer<AppPage> page = AppHarness::popup();
        if (qstrcmp(guide, "RouterWanGuide1") == 0) {
            // The hidden prompt stays hidden, the guide text and animation show.
            QVERIFY(popupChild<QLabel>("promptLabel")->isHidden());
            QVERIFY(!popupChild<QLabel>("label")->isHidden());
            QVERIFY(popupChild<QLabel>("label_2")->movie());
        }
        popupChild<QPushButton>("nextButton")->click();
        QVERIFY(waitForPopupChange(page, 5000));
        QCOMPARE(popupName(), QStringLiteral("RouterWanDetect"));
        QCOMPARE(AppHarness::popup()->params(),
                 vmap({{"routerWanGuide", qstrcmp(guide, "RouterWanGuide1") == 0 ? 1 : 2}}));
    }
    QVERIFY(waitForNavigation(20000));
    QCOMPARE(popupName(), QStringLiteral("CallHelp"));
    QCOMPARE(AppHarness::popup()->params(), vmap({{"textId", 110221}}));
    // One detection for each visit of the page: without a stage, with stage 1 and with stage 2.
    QCOMPARE(m_sim.requestCount(m_router, QStringLiteral("SetSmartWizardDetection")), 3);
}

void TestWanDetect::unansweredDetectionIsRepeatedThreeTimes()
{
    // No count is given, so the first attempt and its repeats all hang, while ConfigurationStarted
    // is answered normally.
    m_sim.addFault(fault("SetSmartWizardDetection", "hang"));
    app().navigateTo(QStringLiteral("RouterWanDetect"), QVariantMap());
    // Four attempts of 60 s each, scaled.
    QVERIFY(waitForNavigation(60000));
    QCOMPARE(popupName(), QStringLiteral("CallHelp"));
    QCOMPARE(AppHarness::popup()->params(), QVariantMap());
    QStringList attempt{"SetSmartWizardDetection start", "onSmartDetectionTimeout!!!"};
    QStringList want{"start configuration now", "ConfigurationStarted result: 0",
                     "ConfigurationStarted responseCode: 0"};
    // Three head lines, three rounds of three lines and a last round of three make 15 lines. The
    // session lines stand once, because a repeat sends just the detection again.
    for (int i = 1; i <= 3; ++i)
        want << attempt << QStringLiteral("timeout!! retry setSmartDetection! (%1)").arg(i);
    want << attempt << "No more retry for setSmartDetection! failed";
    QCOMPARE(m_log.lines(), want);
    // The first attempt plus three repeats.
    QCOMPARE(m_sim.requestCount(m_router, QStringLiteral("SetSmartWizardDetection")), 4);
    // Every timed-out request was dropped.
    QVERIFY(QTest::qWaitFor([&] { return m_sim.busyConnections(m_router) == 0; }, 5000));
}

void TestWanDetect::leavingAbortsThePendingRequest()
{
    // Hanging the first request keeps the page waiting before any detection is sent.
    m_sim.addFault(fault("ConfigurationStarted", "hang"));
    app().navigateTo(QStringLiteral("RouterWanDetect"), QVariantMap());
    // Closing before the connection exists would prove nothing about aborting, so the test waits
    // until the router sees one.
    QVERIFY(QTest::qWaitFor([&] { return m_sim.openConnections(m_router) > 0; }, 5000));
    closeAll();
    QVERIFY(QTest::qWaitFor([&] { return m_sim.busyConnections(m_router) == 0; }, 5000));
    // Nothing follows: a report of the dropped request would come as a
    // queued call right after its connection closed, so a short bound on
    // its signs (another line, a page opened) is enough.
    QVERIFY(!QTest::qWaitFor([&] { return AppHarness::popup() || m_log.lines().size() > 1; }, 500));
    QCOMPARE(m_log.lines(), QStringList{"start configuration now"});
}

int main(int argc, char **argv)
{
    return AppHarness::exec<TestWanDetect>(argc, argv, AppHarness::realPages());
}

#include "tst_wan_detect.moc"
