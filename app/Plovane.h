#pragma once

#include "platform/TrafficSnapshot.h"

#include "app/UpdateDownload.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QIcon>
#include <QMap>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QMenu>
#include <QVariantMap>


class AppPage;
class AppService;
class AppUILoader;
class AsyncOp;
class Bean;
class MainWindow;
class QAction;
class QNetworkAccessManager;
class QNetworkReply;
class QRandomGenerator;
class QSettings;
class TimeLimitedOp;

// The application object: owns the settings, texts, tray, main window,
// form loader, page service and service container, and runs start-up.
// Its work is split by concern over Plovane*.cpp.
class Plovane : public QApplication
{
    Q_OBJECT
public:
    Plovane(int &argc, char **argv);

    int run();
    static Plovane *instance();

    // Read accessors.
    double incomingBPS() const { return m_incomingBPS; }
    double outgoingBPS() const { return m_outgoingBPS; }
    int uptimeMinutes() const { return m_uptimeMinutes; }
    QString wifiName() const { return m_wifiName; }
    bool wifiSecurity() const { return m_wifiSecurity; }
    QString profileKey() const { return m_profileKey; }
    QString wifiPassword() const { return m_wifiPassword; }
    QString version() const;
    AppPage *mainPage() const;

    void showMainWindow();

    // Settings.
    void syncSettings(bool save);
    QVariant config(const QString &name) const;
    void setConfig(const QString &name, const QVariant &value);
    bool isValidWifiPassword(const QString &text) const;
    void setWifiName(const QString &name);
    void resetWifiName();
    void generateWifiName();
    void setWifiSecurity(bool secured);
    void setProfileKey(const QString &key);
    void setWifiPassword(const QString &passphrase);
    // The settings that are only read, with their built-in values, reach
    // the pages that need them through the settings object itself.
    QSettings *settings() const { return m_settings; }

    // Language texts.
    QString text(int stringId, QObject *widget = nullptr) const;
    void setLanguage(const QString &lang);

    // Pages and navigation.
    AppPage *createPage(const QString &pageName, const QVariantMap &params);
    void navigateTo(const QString &pageName, const QVariantMap &params);
    void closePopup();
    void closePage();
    void showMessage(int stringId);
    void waitFor(AsyncOp *op, QObject *receiver, const char *slot);

    // Tray, menus and developer commands.
    void retranslateTrayMenu();
    bool waitModal(AsyncOp *op, int textId);
    void setWaiter(QObject *waiter);
    void clearWaiter();

    // Router presence supervision and link time.
    void beginUserMode();
    bool pingRouter();
    void setUptimeMinutes(int minutes);
    void queryUptime();
    TimeLimitedOp *getDeviceInfo(int msec);

    // Traffic meter.
    void sampleNetworkCounters();

signals:
    void incomingBPSChanged();
    void outgoingBPSChanged();
    void uptimeMinutesChanged();
    void wifiNameChanged();
    void wifiSecurityChanged();

public slots:
    void cleanup();
    void navigateToSlot(QString pageName, QVariantMap params);
    void onJumpMenuAction();
    void onLangMenuAction();
    void calcNetworkPerf();
    void onMainWindowMinimized();
    void onTrayIconActivated(QSystemTrayIcon::ActivationReason reason);
    void deferredHideWindow();
    void onAppInstanceActivated();
    void onQuitNow();
    void onBroadcastQuitEvent();
    void onRunAs();
    void startWlanService();
    void onWlanDiagnose();
    void onReloadQss();
    void onMainPageCloseButtonClicked();
    void onQuestionButtonClicked();
    void onUpdateUptimeFinished();
    void toggleDebugFrame();
    void onWaitOpFinished();
    void checkForUpdate();
    void onUpdateCheckFinished();
    void onUpdateDownloadProgress(qint64 bytesReceived, qint64 bytesTotal);
    void onUpdateDownloadFinished();
    void changeUptimeTimer();
    void onNetworkConnectionChanged();
    void onWakeUpNetworkConnectionChanged();
    void onSleepNetworkConnectionChanged();

private:
    // The application core's own classes reach the objects it owns.
    friend class AppPage;
    friend class AppService;
    friend class AppWaiter;
    friend class MainWindow;
    // The one way tests reach the object.
    friend class AppHarness;

    // Developer settings that shape start-up.
    struct StartOptions
    {
        QString mainPageName;
        bool keepFrame = false;
    };

    // Start-up, in the order run() takes them.
    void logStart();
    bool startPlatform();
    void createMainWindow();
    bool autoStartAllowed() const;
    void startPageServices();
    StartOptions readStartOptions();
    void openFirstPages(const QString &mainPageName);
    void frameMainWindow(bool keepFrame);
    void centreMainWindow();
    void showFirstWindow();
    void startTimersAndWatches();

    static QString settingsFilePath();
    // The process's generator: seeded by start-up, drawn by generateWifiName.
    static QRandomGenerator &randomGenerator();
    static bool loadLanguageFile(const QString &path, QMap<int, QString> &texts);
    void buildMenus(); // start-up: menu bar, tray menu and icon, hidden shortcut
    void closePromptPage();
    bool refusedByDownload(UpdateDownload *download, const QString &refusedText);

    QPointer<Bean> m_bean;
    QPointer<MainWindow> m_mainWindow;
    QPointer<AppService> m_appService;
    QPointer<AppUILoader> m_loader;
    QPointer<AppPage> m_mainPage;
    QPointer<AppPage> m_popup;
    QTimer m_trafficTimer;
    TrafficSnapshot m_traffic;
    double m_totalReceived = 0;
    double m_totalSent = 0;
    double m_incomingBPS = 0;
    double m_outgoingBPS = 0;
    int m_uptimeMinutes = 0;
    QString m_wifiName;
    bool m_wifiSecurity = false;
    QString m_profileKey;
    QSystemTrayIcon m_trayIcon;
    QMenu m_trayMenu;
    QMap<int, QString> m_zhTexts;
    QMap<int, QString> m_enTexts;
    QMap<int, QString> *m_currentTexts = nullptr;
    QSettings *m_settings = nullptr;
    QPointer<AsyncOp> m_uptimeOp;
    QPointer<QObject> m_waitReceiver;
    QByteArray m_waitSlot;
    QString m_wlanProfileName;
    QString m_routerMac;
    bool m_minimizeOnClose = true;
    bool m_autoStart = true;
    bool m_autoUpdate = true;
    bool m_enablePopup = true;
    bool m_promptShown = false;
    bool m_bypassNetworkChange = false;
    QAction *m_quitAction = nullptr;
    QIcon m_appIcon;
    QTimer m_updateTimer;
    QNetworkAccessManager *m_updateManager = nullptr;
    QNetworkReply *m_updateReply = nullptr;
    QByteArray m_updateMd5;
    QString m_newVersion;
    int m_routerUptimeMinutes = 0;
    int m_uptimeBase = 0;
    bool m_checksEnabled = true;
    QTimer m_uptimeTimer;
    QElapsedTimer m_linkClock;
    QElapsedTimer m_wakeClock;
    bool m_wakeGrace = false;
    QString m_wifiPassword;
    // The body of the update request in flight.
    QPointer<UpdateDownload> m_updateDownload;
    // A manifest is one short line; an installer fits in 256 MiB. A server
    // that drips or stalls is cut off long before the next hourly check.
    UpdateDownload::Limits m_manifestLimits{64 * 1024, 30000, 0};
    UpdateDownload::Limits m_installerLimits{256 * 1024 * 1024, 45 * 60000, 60000};
    // The question box is open: no check starts meanwhile.
    bool m_updateAsking = false;
};
