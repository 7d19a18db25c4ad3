#pragma once

#include <QIcon>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariantMap>

class AsyncOp;
class SystemImpl;
class QWidget;
struct MSG;
struct TrafficSnapshot;

// The one object through which the system reaches the platform.
class System : public QObject
{
    Q_OBJECT
public:
    explicit System(const QString &instanceKey, QObject *parent = nullptr);
    ~System() override;

    bool init();
    bool needsElevation() const;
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
    // Other starts on the machine wait from begin to end, so that the check
    // for an earlier instance and this one's mark cannot interleave with
    // theirs. end is called on the thread that began.
    void beginInstanceCheck();
    void endInstanceCheck();
    void runAs(QWidget *parent, const QString &path);

    bool isConnectedToProfile(const QString &profileName);
    // The same against the profile the last connect reported.
    bool isConnectedToProfile();
    bool isMacInArpTable(const QString &hexMac);

    SystemImpl *impl() const;

signals:
    void quitNow();
    void wlanServiceActiveChanged();
    void wlanInterfaceChanged();
    void networkConnectionChanged();
    void systemResumed();
    void systemSleep();
    void systemwakeup();

private:
    SystemImpl *m_impl;
};
