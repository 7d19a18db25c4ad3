#pragma once

#include "platform/WlanLib.h"

#include <QIcon>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUuid>

#include <windows.h>

class AsyncOp;
class QNetworkAccessManager;
class QWidget;
class QuitDog;
class System;
struct MSG;
struct TrafficSnapshot;

// State and work of the platform facade. Worker threads read m_wlanLib's
// table and m_osVersion only; both are fixed once init() has returned.
class SystemImpl : public QObject
{
    Q_OBJECT
public:
    SystemImpl(System *owner, const QString &instanceKey);
    ~SystemImpl() override;

    // The "-cmd=startWlanService" child mode; true when the process must end
    // with *exitCode. Called before any System exists.
    static bool handleCommandLine(int *exitCode);
    static int startWlanServiceNow();
    // Membership of the administrators group, each step logged when asked.
    static bool isAdministrator(bool log);

    bool init();
    bool needsElevation() const { return m_needsElevation; }
    QIcon loadIcon(int resourceId, int width, int height);

    AsyncOp *searchSsid(const QString &ssid);
    AsyncOp *connectSsid(const QVariantMap &entry);
    AsyncOp *createWlanProfile(const QString &ssid, const QString &passphrase);
    AsyncOp *connectWlanProfile(const QString &profileName, bool force);
    AsyncOp *startWlanService();
    AsyncOp *httpGet(const QString &url);

    QStringList queryGatewayList();
    void trafficSnapshot(TrafficSnapshot &out);
    void runUpdateSetup(QWidget *parent, const QString &path);

    void startQuitDog();
    void stopQuitDog();
    void broadcastQuitEvent();
    bool winEvent(MSG *message, long *result);
    void markInstanceWindow(QWidget *window);
    bool activatePreviousInstance(QWidget *window);
    void beginInstanceCheck();
    void endInstanceCheck();

    bool isConnectedToProfile(const QString &profileName);
    bool isMacInArpTable(const QString &hexMac);

    bool isVistaOrLater() const { return m_osVersion.dwMajorVersion >= 6; }
    const WlanLib *wlanLib() const { return m_wlanLib; }
    const OSVERSIONINFOEXW &osVersion() const { return m_osVersion; }
    System *owner() const { return m_owner; }

    System *m_owner;
    QString m_instanceKey;
    QuitDog *m_quitDog = nullptr;
    WCHAR quitEventName[256];
    WCHAR m_propertyName[256];
    OSVERSIONINFOEXW m_osVersion;
    WlanLib *m_wlanLib;
    QTimer m_pollTimer;
    HANDLE m_wlanHandle = nullptr;
    bool m_needsElevation = false;
    bool m_firstCheck = true;
    QString m_lastProfileName;
    QNetworkAccessManager *m_networkManager;
    HANDLE m_instanceMutex = nullptr; // held between begin and end of the instance check
};
