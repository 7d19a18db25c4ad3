// The page registry as the page objects leave it: in catalogue order, once
// per class, every factory making a page of its own class.
#include "app/AppPage.h"

#include <QApplication>
#include <QTest>

namespace {
// Every page class that can be shown, in registry order.
const char *const kOrder[] = {
    "UIMainFrame", "UIAppWait", "UIAppMessage", "UITestMain", "UINewRouterConfirm",
    "UIPurchaseInfo", "UIRouterSetupWelcome", "UIRouterSetupDetect", "UIRouterPowerGuide1",
    "UIRouterPowerGuide2", "UIWlanRadioGuide", "UILanSetupConnectPC", "UIWlanServiceGuide",
    "UIWlanMultipleRouterSelect", "UICallHelp", "UIRouterDetect", "UIRouterDetectResult",
    "UIRouterWanGuide1", "UIRouterWanGuide2", "UIRouterWanDetect", "UIWlanSetupGuide",
    "UIRouterWlanSecurity", "UIRouterWlanSave", "UIRouterSetupComplete", "UIWanSelect",
    "UIWanStatic", "UIWanDial", "UIWanSave", "UIWlanInvalidPassword", "UIInstallConfirm",
    "UIDisconnectPrompt",
};
} // namespace

class TestCatalogue : public QObject
{
    Q_OBJECT
private slots:
    void registryFollowsTheCatalogue();
    void factoriesMakeTheirClass();
};

void TestCatalogue::registryFollowsTheCatalogue()
{
    // Exactly the catalogue, in its order: none missing, none twice, none
    // outside it (the two LAN pages without factory included).
    QStringList order;
    for (const char *name : kOrder)
        order << QString::fromLatin1(name);
    QStringList registered;
    for (const PageRegistration &entry : pageRegistry()) {
        registered << QString::fromLatin1(entry.className);
        QVERIFY2(entry.factory, entry.className);
    }
    QCOMPARE(registered, order);
}

void TestCatalogue::factoriesMakeTheirClass()
{
    for (const PageRegistration &entry : pageRegistry()) {
        QScopedPointer<AppPage> page(entry.factory());
        QVERIFY(page);
        QVERIFY(!page->parent());
        // Q_OBJECT on every page class: the style sheet matches its type.
        QCOMPARE(page->metaObject()->className(), entry.className);
    }
}

QTEST_MAIN(TestCatalogue)
#include "tst_catalogue.moc"
