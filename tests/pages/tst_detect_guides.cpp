// The guide pages of the detection: where Next leads with the parameters
// each is opened with, the texts and animations they show, and the WLAN
// service start behind the service guide's Next (this binary plays the
// executable that the start runs again).
#include "tests/pages/DetectFixture.h"

#include <standin/wlan_world.h>

#include "pages/PageRegistrar.h"
#include "platform/SystemImpl.h"
#include "pages/UILanSetupConnectRouter.h"
#include "pages/UILanSetupPowerOn.h"

#include <QMovie>
#include <QPushButton>

namespace {

// Builds a parameter map from a braced list. insert() overwrites, so of two equal keys the later
// value stays. A key given an empty QVariant() is still present in the map, which the "stage2 of
// no value" row relies on.
QVariantMap map(std::initializer_list<std::pair<QString, QVariant>> items)
{
    QVariantMap m;
    for (const auto &item : items)
        m.insert(item.first, item.second);
    return m;
}

// The guide under test gets its real class (the two that are never
// registered included), every page it may open a stand-in.
void openReal(const QString &page, const QVariantMap &params)
{
    // The page under test comes out of the list before stubbing, so the others get stubs and it
    // does not. Navigation comes last, once the real class is registered under its "UI" name, e.g.
    // "LanSetupPowerOn" as "UILanSetupPowerOn".
    QStringList others = stubbablePages();
    others.removeAll(page);
    stubPages(others);
    const QString className = QStringLiteral("UI") + page;
    if (page == QLatin1String("LanSetupConnectRouter"))
        AppHarness::loader()->registerPageClass(className, &PageCreator<UILanSetupConnectRouter>::create);
    else if (page == QLatin1String("LanSetupPowerOn"))
        AppHarness::loader()->registerPageClass(className, &PageCreator<UILanSetupPowerOn>::create);
    else
        stubPages({page}, false);
    app().navigateTo(page, params);
}

QPushButton *nextButton()
{
    // Null when no popup is open or the popup has no child of that name, so a test can check the
    // button before clicking it.
    return AppHarness::popup() ? AppHarness::popup()->findChild<QPushButton *>(QStringLiteral("nextButton")) : nullptr;
}

QLabel *label(const char *name)
{
    // Needs an open popup, so call it after openReal(). The result is null if the page has no
    // label of that name.
    return AppHarness::popup()->findChild<QLabel *>(QString::fromLatin1(name));
}

} // namespace

// QtTest calls each test slot once per row of its _data slot, with init() before and cleanup()
// after the row. Each row therefore opens its own page and must not depend on what an earlier row
// left behind.
class TestDetectGuides : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup() { closeAll(); }
    void nextLeadsBack_data();
    void nextLeadsBack();
    void guideWithoutNextPageStays();
    void formsShowTheirAnimation_data();
    void formsShowTheirAnimation();
    void radioPrompt_data();
    void radioPrompt();
    void servicePrompt_data();
    void servicePrompt();
    void serviceStartThenBack_data();
    void serviceStartThenBack();

private:
    // Lives as long as the test object, so its lines would pile up over the rows if init() did not
    // clear it.
    PagesLog m_log;
};

void TestDetectGuides::init()
{
    closeAll();
    // nextLeadsBack() sets this global, and it would outlive the row.
    g_routerMac.clear();
    // serviceStartThenBack() expects exactly one elevation prompt in the journal. Without
    // clearing, a prompt from the previous row would be counted too.
    standin::clearJournal();
    m_log.clear();
}

void TestDetectGuides::nextLeadsBack_data()
{
    // Each row reads: open page with params, click Next, and expect target opened with exactly
    // targetParams.
    QTest::addColumn<QString>("page");
    QTest::addColumn<QVariantMap>("params");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QVariantMap>("targetParams");

    const QString detect = QStringLiteral("RouterSetupDetect");
    const QVariantMap none;
    // The count tells the detection page which guide has been shown. With 1, a search that again
    // finds no router leads to the reset guide, as tst_detect_road.cpp checks.
    QTest::newRow("power guide") << "RouterPowerGuide1" << none << detect << map({{"powerRetryCount", 1}});
    // Back to the router check with the router kept, not the parameter's value.
    QTest::newRow("power guide from the router check")
        << "RouterPowerGuide1" << map({{"stage2", "FFFFFFFFFFFF"}}) << "RouterDetect"
        << map({{"mac", "A0B1C2D3E4F5"}});
    // The presence of the key decides, not its value: an invalid variant still leads to the router
    // check.
    QTest::newRow("power guide, stage2 of no value")
        << "RouterPowerGuide1" << map({{"stage2", QVariant()}}) << "RouterDetect"
        << map({{"mac", "A0B1C2D3E4F5"}});
    // Map keys are case-sensitive, so "Stage2" is not "stage2" and the guide takes its ordinary
    // way back.
    QTest::newRow("power guide, key of other case")
        << "RouterPowerGuide1" << map({{"Stage2", "x"}}) << detect << map({{"powerRetryCount", 1}});
    // The reset guide passes 2, and a further search without a router then gives up on WLAN and
    // goes to the cable guide.
    QTest::newRow("reset guide") << "RouterPowerGuide2" << none << detect << map({{"powerRetryCount", 2}});
    QTest::newRow("cable guide") << "LanSetupConnectPC" << none << detect << map({{"action", "connectLan"}});
    // The nested nextPageParams are handed on unchanged. The guide's own retryCount of 1 must not
    // turn up in the target's parameters.
    QTest::newRow("radio guide")
        << "WlanRadioGuide"
        << map({{"retryCount", 1}, {"nextPageName", detect}, {"nextPageParams", map({{"radioRetryCount", 2}})}})
        << detect << map({{"radioRetryCount", 2}});
    QTest::newRow("radio guide, no next parameters")
        << "WlanRadioGuide" << map({{"nextPageName", detect}}) << detect << none;
    // These two guides form a chain: the cable guide leads to the power-on guide, which leads to
    // detection with the connectLan action.
    QTest::newRow("unregistered router cable guide") << "LanSetupConnectRouter" << none << "LanSetupPowerOn" << none;
    QTest::newRow("unregistered power-on guide")
        << "LanSetupPowerOn" << none << detect << map({{"action", "connectLan"}});
}

void TestDetectGuides::nextLeadsBack()
{
    QFETCH(QString, page);
    QFETCH(QVariantMap, params);
    QFETCH(QString, target);
    QFETCH(QVariantMap, targetParams);

    // Set before the page opens. It differs from the "FFFFFFFFFFFF" of the stage2 row, so the
    // comparison shows which of the two values was passed on.
    g_routerMac = QStringLiteral("A0B1C2D3E4F5");
    openReal(page, params);
    QCOMPARE(popupName(), page);
    QVERIFY(nextButton());
    nextButton()->click();
    QVERIFY(waitForStub(5000));
    QCOMPARE(popupName(), target);
    // The whole map is compared, so a surplus key fails the row just as a missing one does.
    QCOMPARE(AppHarness::popup()->params(), targetParams);
    // The guides write no log.
    QCOMPARE(m_log.lines(), QStringList());
}

void TestDetectGuides::guideWithoutNextPageStays()
{
    // With empty parameters there is no nextPageName, so Next has nowhere to lead.
    openReal(QStringLiteral("WlanRadioGuide"), QVariantMap());
    QPointer<AppPage> page = AppHarness::popup();
    nextButton()->click();
    settle();
    settle();
    // Compares the page objects and not their names: a second instance of the same guide would
    // fail too.
    QCOMPARE(AppHarness::popup().data(), page.data());
}

void TestDetectGuides::formsShowTheirAnimation_data()
{
    // The label holding the animation is a column of its own because the radio guide calls it
    // "defaultMovie" where the other guides use "label_2".
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("movieLabel");
    QTest::addColumn<QString>("movie");
    QTest::addColumn<QString>("prompt"); // the hidden prompt's English text

    QTest::newRow("radio") << "WlanRadioGuide" << "defaultMovie" << "g_wifi_radio" << "Please switch on wlan";
    QTest::newRow("power") << "RouterPowerGuide1" << "label_2" << "g_power"
                           << "Power on the router and check power status";
    QTest::newRow("reset") << "RouterPowerGuide2" << "label_2" << "g_reset"
                           << "Please confirm router is been reseted to factory settings";
    QTest::newRow("cable") << "LanSetupConnectPC" << "label_2" << "g_wifi_diag"
                           << "Find a net cable, connect to LAN port on PC";
    QTest::newRow("router cable") << "LanSetupConnectRouter" << "label_2" << "g_wifi_diag"
                                  << "another peer connect to LAN port on router";
    QTest::newRow("power-on") << "LanSetupPowerOn" << "label_2" << "g_power"
                              << "Power on the router, wait till 1234 any led turns green";
}

void TestDetectGuides::formsShowTheirAnimation()
{
    QFETCH(QString, page);
    QFETCH(QString, movieLabel);
    QFETCH(QString, movie);
    QFETCH(QString, prompt);

    openReal(page, QVariantMap());
    QCOMPARE(popupName(), page);
    QCOMPARE(AppHarness::popup()->size(), QSize(600, 300));
    auto *movieOwner = AppHarness::popup()->findChild<QLabel *>(movieLabel);
    QVERIFY(movieOwner && movieOwner->movie());
    // The row's short name is expanded to the resource path, e.g. "g_power" to
    // ":/images/g_power.gif".
    QCOMPARE(movieOwner->movie()->fileName(), QStringLiteral(":/images/%1.gif").arg(movie));
    // A matching file name does not prove that the image is there; isValid() also needs it to be
    // readable.
    QVERIFY(movieOwner->movie()->isValid());
    // The caption under the animation shows (empty in English); the prompt
    // is kept hidden under the animation.
    QVERIFY(!label("label")->isHidden());
    QCOMPARE(label("label")->text(), QString());
    // isHidden() reports the widget's own hidden state, so the result does not depend on whether
    // its parents are on screen.
    QVERIFY(label("promptLabel")->isHidden());
    QCOMPARE(label("promptLabel")->text(), prompt);
    QCOMPARE(nextButton()->text(), QStringLiteral("Next"));
    QCOMPARE(nextButton()->geometry(), QRect(440, 220, 90, 32));
}

void TestDetectGuides::radioPrompt_data()
{
    // A QVariant column lets the rows hold a number, a text or nothing at all.
    QTest::addColumn<QVariant>("retryCount");
    QTest::addColumn<QString>("text");
    QTest::newRow("first") << QVariant(0) << "Please switch on wlan";
    QTest::newRow("absent") << QVariant() << "Please switch on wlan";
    // "abc" counts as 0, so the first prompt is shown.
    QTest::newRow("not a number") << QVariant("abc") << "Please switch on wlan";
    QTest::newRow("again") << QVariant(1) << "Please switch on wlan again!";
    // Any count other than 0 has to give the second prompt, and -1 guards against a test for
    // greater than 0.
    QTest::newRow("negative") << QVariant(-1) << "Please switch on wlan again!";
}

void TestDetectGuides::radioPrompt()
{
    QFETCH(QVariant, retryCount);
    QFETCH(QString, text);
    QVariantMap params;
    // The "absent" row holds an invalid variant. Leaving the key out tests a missing parameter,
    // not an empty one.
    if (retryCount.isValid())
        params.insert(QStringLiteral("retryCount"), retryCount);
    openReal(QStringLiteral("WlanRadioGuide"), params);
    QCOMPARE(label("promptLabel")->text(), text);
    // Kept on a change of language.
    app().setLanguage(QStringLiteral("en"));
    // Setting the language may fill in the form's texts anew. The rows with "again!" would notice
    // if that put the plain prompt back.
    QCOMPARE(label("promptLabel")->text(), text);
}

void TestDetectGuides::servicePrompt_data()
{
    QTest::addColumn<bool>("elevation");
    QTest::addColumn<QString>("text");
    QTest::newRow("needs elevation") << true
                                     << "System service is not running. When prompted, choose administrator account";
    QTest::newRow("administrator on XP") << false << "System service is not running.";
}

void TestDetectGuides::servicePrompt()
{
    QFETCH(bool, elevation);
    QFETCH(QString, text);
    SystemImpl *impl = AppHarness::bean()->system()->impl();
    // The flag belongs to the shared system object. It is set before the page opens and restored
    // before the first comparison, because a failing QCOMPARE leaves the function at once and
    // would carry the changed value into later tests.
    const bool was = impl->m_needsElevation;
    impl->m_needsElevation = elevation;
    openReal(QStringLiteral("WlanServiceGuide"), QVariantMap());
    impl->m_needsElevation = was;
    QCOMPARE(label("promptLabel")->text(), text);
    // Unlike the guides in formsShowTheirAnimation(), this one shows its prompt.
    QVERIFY(!label("promptLabel")->isHidden());
}

void TestDetectGuides::serviceStartThenBack_data()
{
    QTest::addColumn<QVariantMap>("params");
    // The answer the simulated elevation prompt gives, "accept" or "decline".
    QTest::addColumn<QString>("elevation");
    QTest::addColumn<QVariantMap>("targetParams");

    const QString detect = QStringLiteral("RouterSetupDetect");
    QTest::newRow("started") << map({{"nextPageName", detect}}) << "accept" << QVariantMap();
    // Whatever the start came to, the search behind it finds out.
    QTest::newRow("prompt declined, with parameters")
        << map({{"nextPageName", detect}, {"nextPageParams", map({{"radioRetryCount", 1}})}}) << "decline"
        << map({{"radioRetryCount", 1}});
}

void TestDetectGuides::serviceStartThenBack()
{
    QFETCH(QVariantMap, params);
    QFETCH(QString, elevation);
    QFETCH(QVariantMap, targetParams);

    // The stopped service and the prompt's answer must be in the simulated world before Next is
    // clicked, since the start acts on them.
    standin::World::update([&](QJsonObject &doc) {
        doc.insert(QStringLiteral("wlan"),
                   QJsonObject{{QStringLiteral("service"), QJsonObject{{QStringLiteral("state"), "stopped"}}}});
        doc.insert(QStringLiteral("elevation"), QJsonObject{{QStringLiteral("answer"), elevation}});
    });
    openReal(QStringLiteral("WlanServiceGuide"), params);
    QPushButton *next = nextButton();
    QVERIFY(next && next->isEnabled());
    next->click();
    // One start: no second click while it runs.
    QVERIFY(!next->isEnabled());
    // click() on a disabled button does nothing. The single prompt counted at the end confirms
    // that no second start came of it.
    next->click();
    // Longer than the 5 seconds of the other guides, because the service start runs this
    // executable again before the page moves on.
    QVERIFY(waitForStub(30000));
    QCOMPARE(popupName(), QStringLiteral("RouterSetupDetect"));
    QCOMPARE(AppHarness::popup()->params(), targetParams);
    // A start passes through start-pending, a time stamp read as running once over.
    const standin::wlan::ServiceState state = standin::wlan::serviceState(standin::World::read(), standin::nowMs());
    // Both answers lead to the same page, so the state of the service is what tells an accepted
    // start from a declined one.
    QCOMPARE(state, elevation == QLatin1String("accept") ? standin::wlan::ServiceState::Running
                                                         : standin::wlan::ServiceState::Stopped);
    QCOMPARE(standin::readJournal(QStringLiteral("elevation.prompt")).size(), 1);
}

int main(int argc, char **argv)
{
    AppHarness::Parts parts = AppHarness::realPages();
    // Gives the second run of this binary its work: it handles the service start from its command
    // line instead of running the tests again.
    parts.childMode = &SystemImpl::handleCommandLine;
    return AppHarness::exec<TestDetectGuides>(argc, argv, parts);
}

#include "tst_detect_guides.moc"
