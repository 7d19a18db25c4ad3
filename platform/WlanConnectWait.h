#pragma once

#include "platform/WlanLib.h"

#include <QString>

#include <windows.h>
#include <wlanapi.h>

#include <atomic>

namespace WlanOps {
class Frame;
}

// The wait of one connect request: the notification hook that catches the
// end of the attempt, the event it sets, the abort event that cuts the wait
// short, and the reason code of the attempt. Lives as long as its operation,
// which is deleted only after its worker ended.
class WlanConnectWait
{
public:
    enum End { Aborted, Completed, TimedOut, Unexpected };

    WlanConnectWait();
    ~WlanConnectWait();

    // From any thread: ends a running wait at once, and any later one.
    void abort();

    // Registers the hook on the frame's handle (closing the handle ends the
    // registration) and forgets any earlier reason; false with *status set,
    // and logged, when the registration fails.
    bool listen(const WlanOps::Frame &frame, int *status);

    // Waits up to 10 seconds for the abort or the end of the attempt, and
    // logs how the wait ended.
    End wait();

    // The reason code the hook stored; -1 until the attempt completed.
    qint32 reason() const { return m_reason.load(); }

    // Logs `format` with the reason code, the API's text for it and the
    // return code of the text call as %1, %2 and %3.
    void logReason(const WlanLib &lib, const QString &format) const;

private:
    WlanConnectWait(const WlanConnectWait &) = delete;
    WlanConnectWait &operator=(const WlanConnectWait &) = delete;

    // Runs on the API's own notification thread.
    static void WINAPI notify(WLAN_NOTIFICATION_DATA *data, PVOID context);

    HANDLE m_connectedEvent;
    HANDLE m_abortEvent;
    // Written by the notification thread before it sets the connected event,
    // read by the worker after the wait returned through that event.
    std::atomic<qint32> m_reason{-1};
};
