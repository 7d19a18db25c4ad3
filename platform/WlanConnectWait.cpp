/*
 * Turns the WLAN API's asynchronous notifications into one blocking wait. listen() has to precede
 * the connect request, or the end of a quick attempt could be missed. The API's thread then enters
 * notify(), which stores the reason and sets the connected event, while the worker sits in wait()
 * until that event, an abort or the timeout.
 */
#include "platform/WlanConnectWait.h"

#include "platform/SystemLog.h"
#include "platform/WlanOps.h"

#include <windows.h>

#include <cstring>

namespace {

const DWORD kConnectWaitMs = 10000;

// True for the notification that ends a connection attempt, with its reason;
// every connection notification is logged.
bool connectionCompleted(const WLAN_NOTIFICATION_DATA *data, DWORD *reason)
{
    if (!data || data->NotificationSource != WLAN_NOTIFICATION_SOURCE_ACM)
        return false;
    const DWORD code = data->NotificationCode;
    // A disconnect passes this filter only to have its reason logged; the function still returns
    // false for it, so the wait goes on.
    if (code != wlan_notification_acm_connection_complete && code != wlan_notification_acm_disconnected) {
        systemLog().debug(QStringLiteral("wlanNotify B %1").arg(code));
        return false;
    }
    // The structure ends in a one-character array, so data lacking just that last WCHAR still
    // counts as complete. Anything shorter yields the unknown reason.
    const auto *connection = static_cast<const WLAN_CONNECTION_NOTIFICATION_DATA *>(data->pData);
    const bool hasData = connection && data->dwDataSize >= sizeof(WLAN_CONNECTION_NOTIFICATION_DATA) - sizeof(WCHAR);
    *reason = hasData ? connection->wlanReasonCode : DWORD(WLAN_REASON_CODE_UNKNOWN);
    systemLog().debug(QStringLiteral("wlanNotify A %1 %2").arg(code).arg(*reason));
    return code == wlan_notification_acm_connection_complete;
}

} // namespace

// The connected event resets itself when a wait consumes it. The abort event is manual-reset and
// stays set.
WlanConnectWait::WlanConnectWait()
    : m_connectedEvent(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      m_abortEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr))
{
}

WlanConnectWait::~WlanConnectWait()
{
    CloseHandle(m_connectedEvent);
    CloseHandle(m_abortEvent);
}

void WlanConnectWait::abort()
{
    SetEvent(m_abortEvent);
}

bool WlanConnectWait::listen(const WlanOps::Frame &frame, int *status)
{
    const DWORD e = frame.lib().WlanRegisterNotification(frame.handle(), WLAN_NOTIFICATION_SOURCE_ALL, FALSE,
                                                         &WlanConnectWait::notify, this, nullptr, nullptr);
    if (e != ERROR_SUCCESS) {
        systemLog().debug(QStringLiteral("WlanRegisterNotification failed, err=%1").arg(e));
        *status = WlanOps::mapError(e);
        return false;
    }
    m_reason.store(-1);
    return true;
}

WlanConnectWait::End WlanConnectWait::wait()
{
    // When both events are set the lowest index is reported, so the abort wins over a completed
    // attempt.
    const HANDLE events[2] = {m_abortEvent, m_connectedEvent};
    const DWORD waited = WaitForMultipleObjects(2, events, FALSE, kConnectWaitMs);
    systemLog().debug(QStringLiteral("WaitForMultipleObjects result %1").arg(waited));
    switch (waited) {
    case WAIT_OBJECT_0:
        return Aborted;
    case WAIT_OBJECT_0 + 1:
        return Completed;
    case WAIT_TIMEOUT:
        return TimedOut;
    default:
        systemLog().debug(QStringLiteral("WaitForMultipleObjects unexpected result %1").arg(waited));
        return Unexpected;
    }
}

void WlanConnectWait::logReason(const WlanLib &lib, const QString &format) const
{
    const qint32 code = reason();
    WCHAR text[1023];
    // If the call writes no text, the zeroed buffer logs as an empty string.
    std::memset(text, 0, sizeof(text));
    const DWORD rc = lib.WlanReasonCodeToString(DWORD(code), 1023, text, nullptr);
    systemLog().debug(format.arg(QString::number(code), QString::fromUtf16(text), QString::number(rc)));
}

void WINAPI WlanConnectWait::notify(WLAN_NOTIFICATION_DATA *data, PVOID context)
{
    auto *wait = static_cast<WlanConnectWait *>(context);
    DWORD code = 0;
    if (!wait || !connectionCompleted(data, &code))
        return;
    // Stored before the event is set, so a worker woken by it reads this attempt's reason.
    // Completed alone does not mean success.
    wait->m_reason.store(qint32(code));
    systemLog().debug(QStringLiteral("signal connection complete OK!"));
    SetEvent(wait->m_connectedEvent);
}
