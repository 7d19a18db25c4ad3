// Start-up, shutdown, the quit step and the window's way back to the front.
#include "app/Plovane.h"

#include "app/AppLog.h"
#include "app/AppPage.h"
#include "app/AppService.h"
#include "app/AppUILoader.h"
#include "app/ClientArea.h"
#include "app/DetailUiHelper.h"
#include "app/MainWindow.h"
#include "app/PlovaneSettings.h"

#include "base/AsyncOp.h"
#include "router/Bean.h"
#include "router/SoapCore.h"
#include "platform/System.h"
#include "platform/SystemImpl.h"
#include "base/TimeScale.h"

#include <QDir>
#include <QMenuBar>
#include <QNetworkAccessManager>
#include <QRandomGenerator>
#include <QScreen>
#include <QSettings>

#include <ctime>

namespace {

const char kVersion[] = ZAVMO_VERSION; // project() in the top CMakeLists.txt
const char kInstanceKey[] = "PlovaneInstance_4673";
const char kMainPageName[] = "MainFrame";
// A domain of the product's own; nothing reads it back.
const char kOrganizationDomain[] = "tamrix.example";
const int kAppIconId = 101;
const int kCentreWidth = 960;
const int kCentreHeight = 700;
const int kTrafficIntervalMs = 1000;
const int kUpdateIntervalMs = 3600000;

bool hasSignal(const QObject *object, const char *signature)
{
    return object->metaObject()->indexOfSignal(signature) >= 0;
}

} // namespace

const LogTag &appLog()
{
    static const LogTag tag("App");
    return tag;
}

Plovane::Plovane(int &argc, char **argv)
    : QApplication(argc, argv)
{
    setOrganizationDomain(QString::fromLatin1(kOrganizationDomain));
    setApplicationVersion(QString::fromLatin1(kVersion));

    // Never deleted; held for the rest of the process so that it stays reachable.
    m_settings = new QSettings(settingsFilePath(), QSettings::IniFormat);
    static auto *kept = new QList<QSettings *>;
    kept->append(m_settings);

    DetailUiHelper::instance()->applyStyleSheet();

    connect(&m_updateTimer, SIGNAL(timeout()), this, SLOT(checkForUpdate()));
    m_updateTimer.setInterval(TimeScale::ms(kUpdateIntervalMs));
    m_updateTimer.setSingleShot(false);

    m_updateManager = new QNetworkAccessManager(this);
}

int Plovane::run()
{
    logStart();

    // The service-start child mode ends the process with its own code.
    int childExitCode = 0;
    if (SystemImpl::handleCommandLine(&childExitCode))
        return childExitCode;

    if (!startPlatform()) {
        cleanup();
        return -1;
    }
    System *system = m_bean->system();
    createMainWindow();

    // From the check for an earlier instance until this one's mark is on
    // its final window, other starts wait; every way out of run() ends it.
    struct InstanceCheck
    {
        System *system;
        ~InstanceCheck() { end(); }
        void end()
        {
            if (system)
                system->endInstanceCheck();
            system = nullptr;
        }
    } instanceCheck{system};
    system->beginInstanceCheck();

    // Another instance was brought forward.
    if (!system->activatePreviousInstance(m_mainWindow)) {
        cleanup();
        return 0;
    }

    syncSettings(false);
    if (!autoStartAllowed()) {
        // Nothing was shown and no page exists: only the container and the
        // window are released, so the process ends clean.
        delete m_mainWindow.data();
        delete m_bean.data();
        return 0;
    }

    startPageServices();
    buildMenus();
    const StartOptions options = readStartOptions();
    openFirstPages(options.mainPageName);
    frameMainWindow(options.keepFrame);
    instanceCheck.end();
    centreMainWindow();
    showFirstWindow();
    startTimersAndWatches();

    return exec();
}

void Plovane::logStart()
{
    appLog().debug(QStringLiteral("version: %1").arg(version()));
    appLog().debug(QStringLiteral("exec: %1").arg(QDir::toNativeSeparators(applicationFilePath())));
    randomGenerator().seed(quint32(std::time(nullptr)));
}

bool Plovane::startPlatform()
{
    m_bean = new Bean(QString::fromLatin1(kInstanceKey));
    return m_bean->init();
}

void Plovane::createMainWindow()
{
    m_appIcon = m_bean->system()->loadIcon(kAppIconId, 0, 0);
    setWindowIcon(m_appIcon);
    m_mainWindow = new MainWindow;
    m_mainWindow->setWindowIcon(m_appIcon);
}

bool Plovane::autoStartAllowed() const
{
    const QStringList args = arguments();
    for (const QString &arg : args) {
        if (arg.compare(QLatin1String("-autostart"), Qt::CaseInsensitive) == 0)
            return m_autoStart;
    }
    return true;
}

// The page service, the SOAP session, the form loader and the texts.
void Plovane::startPageServices()
{
    m_appService = new AppService(this);
    m_bean->soapCore()->setSessionId(readOnlySetting(m_settings, SettingKeys::SoapSessionId).toString());
    // The router's default host name is a setting too; the router layer cannot read settings.
    SoapCore::setDefaultHostName(readOnlySetting(m_settings, SettingKeys::RouterHostName).toString());

    // Every page class registered itself before main.
    {
        // The loader would load every designer plugin it finds on the library
        // paths; the forms use none, and their libraries cost start-up time
        // and memory.
        const QStringList paths = QCoreApplication::libraryPaths();
        QCoreApplication::setLibraryPaths(QStringList());
        m_loader = new AppUILoader(nullptr);
        QCoreApplication::setLibraryPaths(paths);
    }
    for (const PageRegistration &entry : pageRegistry())
        m_loader->registerPageClass(QString::fromUtf8(entry.className), entry.factory);

    loadLanguageFile(QStringLiteral(":/lang/en.txt"), m_enTexts);
    loadLanguageFile(QStringLiteral(":/lang/zh.txt"), m_zhTexts);
    m_currentTexts = &m_zhTexts;
}

// Developer settings are only read.
Plovane::StartOptions Plovane::readStartOptions()
{
    StartOptions options{QString::fromLatin1(kMainPageName), false};
    m_bypassNetworkChange = false;
    if (readOnlySetting(m_settings, SettingKeys::DevelMode).toBool()) {
        options.mainPageName = readOnlySetting(m_settings, SettingKeys::MainPageName).toString();
        options.keepFrame = readOnlySetting(m_settings, SettingKeys::MainWindowFrame).toBool();
        m_bypassNetworkChange = readOnlySetting(m_settings, SettingKeys::BypassNetworkChange).toBool();
    }
    return options;
}

// The main page, then the first popup.
void Plovane::openFirstPages(const QString &mainPageName)
{
    m_mainPage = createPage(mainPageName, QVariantMap());
    if (m_mainPage) {
        // A developer's main page need not have the main frame's buttons.
        if (hasSignal(m_mainPage, "closeButtonClicked()"))
            connect(m_mainPage, SIGNAL(closeButtonClicked()), this, SLOT(onMainPageCloseButtonClicked()));
        if (hasSignal(m_mainPage, "questionButtonClicked()"))
            connect(m_mainPage, SIGNAL(questionButtonClicked()), this, SLOT(onQuestionButtonClicked()));
        m_mainWindow->clientArea()->setMainPage(m_mainPage);
    } else {
        appLog().debug(QStringLiteral("main page %1 not available").arg(mainPageName));
    }

    if (!m_routerMac.isEmpty()) {
        navigateTo(QStringLiteral("RouterDetect"),
                   QVariantMap{{QStringLiteral("mac"), m_routerMac}, {QStringLiteral("mode"), 1}});
    } else {
        navigateTo(QStringLiteral("NewRouterConfirm"), QVariantMap());
    }
}

void Plovane::frameMainWindow(bool keepFrame)
{
    if (keepFrame)
        return;
    m_mainWindow->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    m_mainWindow->menuBar()->hide();
    m_bean->system()->markInstanceWindow(m_mainWindow);
}

// Centred on a desktop that can hold it, else left where it is.
void Plovane::centreMainWindow()
{
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        if (area.width() >= kCentreWidth && area.height() >= kCentreHeight) {
            m_mainWindow->move(area.left() + (area.width() - kCentreWidth) / 2,
                               area.top() + (area.height() - kCentreHeight) / 2);
        }
    }
}

void Plovane::showFirstWindow()
{
    retranslateTrayMenu();
    m_mainWindow->show();
    appLog().debug(QStringLiteral("main window shown"));
}

// Clean-up on quit, the traffic meter, the quit watchdog, the update
// check and the platform's network and power signals.
void Plovane::startTimersAndWatches()
{
    System *system = m_bean->system();
    connect(this, SIGNAL(aboutToQuit()), this, SLOT(cleanup()));

    sampleNetworkCounters();
    connect(&m_trafficTimer, SIGNAL(timeout()), this, SLOT(calcNetworkPerf()));
    m_trafficTimer.start(TimeScale::ms(kTrafficIntervalMs));

    connect(system, SIGNAL(quitNow()), this, SLOT(onQuitNow()));
    system->startQuitDog();

    if (m_autoUpdate) {
        m_updateTimer.start();
        checkForUpdate();
    }

    connect(system, SIGNAL(networkConnectionChanged()), this, SLOT(onNetworkConnectionChanged()));
    connect(system, SIGNAL(systemSleep()), this, SLOT(onSleepNetworkConnectionChanged()));
    connect(system, SIGNAL(systemResumed()), this, SLOT(onWakeUpNetworkConnectionChanged()));
    connect(system, SIGNAL(systemwakeup()), this, SLOT(onNetworkConnectionChanged()));
}

void Plovane::cleanup()
{
    if (m_uptimeOp) {
        m_uptimeOp->abort();
        delete m_uptimeOp.data();
    }
    closePopup();
    if (m_mainPage) {
        m_mainPage->unload();
        delete m_mainPage.data();
    }
    m_trafficTimer.stop();
    // System and SoapCore outlive the container by design.
    delete m_mainWindow.data();
    delete m_loader.data();
    delete m_appService.data();
    delete m_bean.data();
}

void Plovane::onQuitNow()
{
    syncSettings(true);
    // A close refused by a modal wait ends the wait and keeps us running.
    // An accepted close of a hidden window need not end the loop, so it is
    // ended here; queued, so that the settings object's pending write,
    // posted before, reaches the file first.
    if (!m_mainWindow || m_mainWindow->close())
        QMetaObject::invokeMethod(this, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

void Plovane::onMainPageCloseButtonClicked()
{
    if (m_minimizeOnClose) {
        if (m_mainWindow)
            m_mainWindow->setWindowState(Qt::WindowMinimized);
        return;
    }
    onQuitNow();
}

void Plovane::onAppInstanceActivated()
{
    if (m_mainWindow && !m_mainWindow->isVisible())
        showMainWindow();
}

void Plovane::showMainWindow()
{
    if (m_mainWindow) {
        m_mainWindow->showNormal();
        m_mainWindow->activateWindow();
    }
    m_trayIcon.hide();
}

Plovane *Plovane::instance()
{
    return qobject_cast<Plovane *>(QCoreApplication::instance());
}

QString Plovane::version() const
{
    return QString::fromLatin1(kVersion);
}

AppPage *Plovane::mainPage() const
{
    return m_mainPage;
}
