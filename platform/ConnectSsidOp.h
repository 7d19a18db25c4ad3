#pragma once

#include "platform/ThreadedAsyncOp.h"

#include <QVariantMap>

#include <windows.h>
#include <wlanapi.h>

#include <atomic>

class SystemImpl;

// Joins one access point of an open network, given as an SsidEntry; reports
// the BSSID it is then connected to as 12 upper-case hexadecimal digits.
class ConnectSsidOp : public ThreadedAsyncOp
{
    Q_OBJECT
public:
    ConnectSsidOp(SystemImpl *owner, const QVariantMap &entry);
    ~ConnectSsidOp() override;

    int runInThread(QVariantMap &result) override;
    // Runs on the API's own notification thread.
    static void WINAPI wlanNotify(WLAN_NOTIFICATION_DATA *data, PVOID context);

protected:
    void doAbort() override;

private:
    SystemImpl *m_owner;
    QVariantMap m_entry;
    HANDLE m_connectedEvent;
    HANDLE m_abortEvent;
    // Written by the notification thread, read by the worker.
    std::atomic<qint32> m_reason{-1};
};
