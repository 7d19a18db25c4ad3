// The one way tests reach the application object: it builds the pieces
// start-up would have built that a test asks for, runs the test object,
// gives the object's own state to the test and tears everything down in
// one order.
#pragma once

#include "app/AppPage.h"
#include "app/AppService.h"
#include "app/AppUILoader.h"
#include "app/MainWindow.h"
#include "app/Plovane.h"
#include "base/Logger.h"
#include "router/Bean.h"
#include "router/SoapCore.h"
#include "platform/System.h"

#include <QCoreApplication>
#include <QHash>
#include <QNetworkReply>
#include <QSettings>
#include <QStringList>
#include <QTest>

#include <functional>
#include <utility>

class AppHarness
{
public:
    using Texts = QMap<int, QString>;

    // What the application object is given before the test object runs.
    struct Parts
    {
        // A child mode of the binary (the program that the service start
        // runs again): true ends the run with the code it stored.
        std::function<bool(int *exitCode)> childMode;
        // The service container, its hosts kept on loopback; with
        // initBean the platform is initialised too, and a failure ends
        // the run with 2.
        bool bean = false;
        bool initBean = false;
        bool appService = false;
        bool mainWindow = false;
        bool showWindow = false;
        // A loader with every registered page class, then the test's own.
        bool allPages = false;
        std::function<void(AppUILoader *)> pages;
        // Both language files, or the texts given here; English current.
        bool languageFiles = false;
        Texts en;
        Texts zh;
        // Slots that other objects invoke by name: counted, not run. Takes
        // the application object of tests/support/SlotCountingApp.h.
        QStringList standIns;
    };

    // What start-up builds for the real pages: the container with the
    // platform initialised, the page service, the main window, every page
    // and both language files.
    static Parts realPages()
    {
        Parts parts;
        parts.bean = true;
        parts.initBean = true;
        parts.appService = true;
        parts.mainWindow = true;
        parts.allPages = true;
        parts.languageFiles = true;
        return parts;
    }

    // Builds the application with the parts, runs Test, tears down.
    template <class Test, class App = Plovane>
    static int exec(int argc, char **argv, const Parts &parts)
    {
        Logger logger;
        App application(argc, argv);
        int childExitCode = 0;
        if (parts.childMode && parts.childMode(&childExitCode))
            return childExitCode;
        if (!setUp(parts))
            return 2;
        int result;
        {
            Test test;
            result = QTest::qExec(&test, argc, argv);
        }
        tearDown();
        return result;
    }

    // For a main that runs the object without a test object; false when the
    // platform did not initialise.
    static bool setUp(const Parts &parts)
    {
        Plovane &a = app();
        if (parts.bean) {
            // Nothing leaves the loopback network: the update and internet
            // hosts are a closed port unless a test serves them itself.
            a.m_settings->setValue(QStringLiteral("Config/UpdateHost"), QStringLiteral("127.0.0.1:9"));
            a.m_settings->setValue(QStringLiteral("Config/InternetCheckHost"), QStringLiteral("127.0.0.1:9"));
            a.m_bean = new Bean(QStringLiteral("PlovaneInstance_4673"));
            // The facade and the SOAP client outlive the container by design;
            // kept reachable here for the leak checker.
            keptSystem() = a.m_bean->system();
            keptSoapCore() = a.m_bean->soapCore();
            if (parts.initBean && !a.m_bean->init()) {
                qWarning("the platform did not initialise");
                return false;
            }
        }
        if (parts.appService)
            a.m_appService = new AppService(&a);
        if (parts.mainWindow)
            a.m_mainWindow = new MainWindow;
        if (parts.allPages || parts.pages) {
            a.m_loader = new AppUILoader(nullptr);
            if (parts.allPages)
                registerAllPages();
            if (parts.pages)
                parts.pages(a.m_loader);
        }
        if (parts.languageFiles) {
            Plovane::loadLanguageFile(QStringLiteral(":/lang/en.txt"), a.m_enTexts);
            Plovane::loadLanguageFile(QStringLiteral(":/lang/zh.txt"), a.m_zhTexts);
            a.m_currentTexts = &a.m_enTexts;
        } else if (!parts.en.isEmpty() || !parts.zh.isEmpty()) {
            a.m_enTexts = parts.en;
            a.m_zhTexts = parts.zh;
            a.m_currentTexts = &a.m_enTexts;
        }
        if (!parts.standIns.isEmpty() && !a.inherits("SlotCountingApp")) {
            qWarning("stand-in slots need the slot-counting application object");
            return false;
        }
        standIns() = parts.standIns;
        if (parts.showWindow && a.m_mainWindow)
            a.m_mainWindow->show();
        return true;
    }

    // The program's own clean-up, with what it leaves for the process's
    // end (the settings) freed for the leak checker.
    static void tearDown()
    {
        Plovane &a = app();
        // An update check that a test left in flight would leave its
        // request's objects to the network manager's thread at the end.
        if (a.m_updateReply)
            a.m_updateReply->abort();
        a.closePopup();
        settle(2);
        a.cleanup();
        settle();
        standIns().clear();
        delete a.m_settings;
        a.m_settings = nullptr;
    }

    static Plovane &app() { return *Plovane::instance(); }

    // Calls of a stand-in slot so far.
    static int calls(const char *slot) { return callCounts().value(QByteArray(slot)); }
    static void resetCalls() { callCounts().clear(); }
    // Counts a call of the slot when it stands in; false when it is to run.
    static bool countCall(const char *slot)
    {
        if (!standIns().contains(QLatin1String(slot)))
            return false;
        ++callCounts()[QByteArray(slot)];
        return true;
    }

    // Runs the deferred deletions of closed pages, passes times over.
    static void settle(int passes = 1)
    {
        for (int i = 0; i < passes; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    static void registerAllPages()
    {
        for (const PageRegistration &entry : pageRegistry())
            app().m_loader->registerPageClass(QString::fromUtf8(entry.className), entry.factory);
    }

    // The popup's class name; empty when none is open.
    static QString popupClass()
    {
        AppPage *popup = app().m_popup;
        return popup ? QString::fromLatin1(popup->metaObject()->className()) : QString();
    }

    // What start-up does that tests take one by one.
    static QString settingsFilePath() { return Plovane::settingsFilePath(); }
    static bool loadLanguageFile(const QString &path, Texts &texts) { return Plovane::loadLanguageFile(path, texts); }
    static QRandomGenerator &randomGenerator() { return Plovane::randomGenerator(); }
    static void buildMenus() { app().buildMenus(); }
    static void closePromptPage() { app().closePromptPage(); }

    // The object's state.
    static QPointer<Bean> &bean() { return app().m_bean; }
    static QPointer<MainWindow> &mainWindow() { return app().m_mainWindow; }
    static QPointer<AppService> &appService() { return app().m_appService; }
    static QPointer<AppUILoader> &loader() { return app().m_loader; }
    static QPointer<AppPage> &mainPage() { return app().m_mainPage; }
    static QPointer<AppPage> &popup() { return app().m_popup; }
    static TrafficSnapshot &traffic() { return app().m_traffic; }
    static double &incomingBPS() { return app().m_incomingBPS; }
    static double &outgoingBPS() { return app().m_outgoingBPS; }
    static int &uptimeMinutes() { return app().m_uptimeMinutes; }
    static QString &wifiName() { return app().m_wifiName; }
    static bool &wifiSecurity() { return app().m_wifiSecurity; }
    static QSystemTrayIcon &trayIcon() { return app().m_trayIcon; }
    static QMenu &trayMenu() { return app().m_trayMenu; }
    static Texts &zhTexts() { return app().m_zhTexts; }
    static Texts &enTexts() { return app().m_enTexts; }
    static Texts *&currentTexts() { return app().m_currentTexts; }
    static QSettings *&settings() { return app().m_settings; }
    static QPointer<AsyncOp> &uptimeOp() { return app().m_uptimeOp; }
    static QString &wlanProfileName() { return app().m_wlanProfileName; }
    static QString &routerMac() { return app().m_routerMac; }
    static bool &minimizeOnClose() { return app().m_minimizeOnClose; }
    static bool &autoStart() { return app().m_autoStart; }
    static bool &autoUpdate() { return app().m_autoUpdate; }
    static bool &enablePopup() { return app().m_enablePopup; }
    static bool &promptShown() { return app().m_promptShown; }
    static bool &bypassNetworkChange() { return app().m_bypassNetworkChange; }
    static QAction *&quitAction() { return app().m_quitAction; }
    static QIcon &appIcon() { return app().m_appIcon; }
    static QTimer &updateTimer() { return app().m_updateTimer; }
    static QNetworkReply *&updateReply() { return app().m_updateReply; }
    static QByteArray &updateMd5() { return app().m_updateMd5; }
    static QString &newVersion() { return app().m_newVersion; }
    static int &uptimeBase() { return app().m_uptimeBase; }
    static bool &checksEnabled() { return app().m_checksEnabled; }
    static QTimer &uptimeTimer() { return app().m_uptimeTimer; }
    static QElapsedTimer &linkClock() { return app().m_linkClock; }
    static QElapsedTimer &wakeClock() { return app().m_wakeClock; }
    static bool &wakeGrace() { return app().m_wakeGrace; }
    static QString &wifiPassword() { return app().m_wifiPassword; }
    static UpdateDownload::Limits &installerLimits() { return app().m_installerLimits; }
    static bool &updateAsking() { return app().m_updateAsking; }

private:
    static System *&keptSystem()
    {
        static System *system = nullptr;
        return system;
    }
    static SoapCore *&keptSoapCore()
    {
        static SoapCore *soap = nullptr;
        return soap;
    }
    static QStringList &standIns()
    {
        static QStringList names;
        return names;
    }
    static QHash<QByteArray, int> &callCounts()
    {
        static QHash<QByteArray, int> counts;
        return counts;
    }
};
