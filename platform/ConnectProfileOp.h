#pragma once

#include "platform/ThreadedAsyncOp.h"

#include <QString>

#include <windows.h>
#include <wlanapi.h>

#include <atomic>

class SystemImpl;

// Connects the WLAN by a saved profile and reports the connection that
// results; a profile that is already connected is reported at once.
class ConnectProfileOp : public ThreadedAsyncOp
{
    Q_OBJECT
public:
    ConnectProfileOp(SystemImpl *owner, const QString &profileName, bool force);
    ~ConnectProfileOp() override;

    int runInThread(QVariantMap &result) override;
    // Runs on the API's own notification thread.
    static void WINAPI wlanNotify(WLAN_NOTIFICATION_DATA *data, PVOID context);

protected:
    void doAbort() override;

private:
    void onFinishedRecordProfile();

    SystemImpl *m_owner;
    QString m_profileName;
    bool m_force;
    HANDLE m_connectedEvent;
    HANDLE m_abortEvent;
    std::atomic<qint32> m_reason{-1};
};
