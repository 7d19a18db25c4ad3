// Single instance, power messages and the quit watchdog.
#include "platform/QuitDog.h"
#include "platform/System.h"
#include "platform/SystemImpl.h"
#include "platform/SystemLog.h"

#include <QWidget>

#include <windows.h>

namespace {

// The message by which a second instance asks the first to come forward.
constexpr UINT InstanceActivateMessage = WM_USER + 400;

struct InstanceSearch
{
    const WCHAR *propertyName;
    HWND found;
};

BOOL CALLBACK findMarkedWindow(HWND hwnd, LPARAM lParam)
{
    auto *search = reinterpret_cast<InstanceSearch *>(lParam);
    if (GetPropW(hwnd, search->propertyName)) {
        search->found = hwnd;
        // FALSE ends the enumeration at the first marked window.
        return FALSE;
    }
    return TRUE;
}

} // namespace

void System::startQuitDog()
{
    m_impl->startQuitDog();
}

void System::stopQuitDog()
{
    m_impl->stopQuitDog();
}

void System::broadcastQuitEvent()
{
    m_impl->broadcastQuitEvent();
}

bool System::winEvent(MSG *message, long *result)
{
    return m_impl->winEvent(message, result);
}

void System::markInstanceWindow(QWidget *window)
{
    m_impl->markInstanceWindow(window);
}

bool System::activatePreviousInstance(QWidget *window)
{
    return m_impl->activatePreviousInstance(window);
}

void System::beginInstanceCheck()
{
    m_impl->beginInstanceCheck();
}

void System::endInstanceCheck()
{
    m_impl->endInstanceCheck();
}

void SystemImpl::startQuitDog()
{
    if (!m_quitDog)
        m_quitDog = new QuitDog(this, quitEventName);
}

void SystemImpl::stopQuitDog()
{
    // Blocks until the watcher's thread has ended. Clearing the pointer lets startQuitDog() make a
    // new one.
    delete m_quitDog;
    m_quitDog = nullptr;
}

void SystemImpl::broadcastQuitEvent()
{
    // Needs no running watcher. The event is shared by name, so a watcher in this process gets the
    // quit too; if nobody else holds the event, it is created, set and gone again on close.
    HANDLE event = QuitDog::openQuitEvent(quitEventName);
    if (!event)
        return;
    SetEvent(event);
    CloseHandle(event);
}

// Returns true only for the activation message, which ends its handling. Power messages give
// false, so their normal processing goes on.
bool SystemImpl::winEvent(MSG *message, long *result)
{
    if (!message)
        return false;
    if (message->message == InstanceActivateMessage) {
        if (result)
            *result = 0;
        systemLog().debug(QStringLiteral("WM_USER success"));
        return true;
    }
    if (message->message == WM_POWERBROADCAST) {
        systemLog().debug(QStringLiteral("WM_POWERBROADCAST %1").arg(quint64(message->wParam)));
        if (message->wParam == PBT_APMRESUMEAUTOMATIC) {
            systemLog().debug(QStringLiteral("also notify resume"));
            // Queued, so receivers run from the event loop and not inside the native message
            // handler.
            QMetaObject::invokeMethod(m_owner, "systemResumed", Qt::QueuedConnection);
        } else if (message->wParam == PBT_APMSUSPEND) {
            systemLog().debug(QStringLiteral("system Sleep or Hibernate"));
            QMetaObject::invokeMethod(m_owner, "systemSleep", Qt::QueuedConnection);
        }
        return false;
    }
    return false;
}

void SystemImpl::markInstanceWindow(QWidget *window)
{
    if (!window)
        return;
    // The value must not be zero: GetPropW returns null for a window without the property, and
    // findMarkedWindow() relies on that.
    SetPropW(reinterpret_cast<HWND>(window->winId()), m_propertyName, reinterpret_cast<HANDLE>(quintptr(1)));
}

// True means that no marked window was found and that the given window, if any, now carries the
// mark. Search and mark are separate steps, so the call belongs between beginInstanceCheck() and
// endInstanceCheck(); otherwise two starts could both find nothing.
bool SystemImpl::activatePreviousInstance(QWidget *window)
{
    InstanceSearch search = {m_propertyName, nullptr};
    EnumWindows(findMarkedWindow, reinterpret_cast<LPARAM>(&search));
    if (search.found) {
        SetForegroundWindow(search.found);
        PostMessageW(search.found, InstanceActivateMessage, 0, 0);
        return false;
    }
    markInstanceWindow(window);
    return true;
}

void SystemImpl::beginInstanceCheck()
{
    // A thread may take a mutex it already owns, but then has to release it as many times;
    // endInstanceCheck() releases once.
    if (m_instanceMutex)
        return;
    const std::u16string name = QStringLiteral("Local\\%1").arg(m_instanceKey).toStdU16String();
    // Created unowned, so the wait below takes it the same way whether it is new or already
    // existed.
    HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
    if (!mutex) {
        systemLog().warning(QStringLiteral("CreateMutex failed, err=%1").arg(GetLastError()));
        return;
    }
    // Abandoned: a start that died while checking; the mutex is ours now.
    const DWORD wait = WaitForSingleObject(mutex, INFINITE);
    if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED_0) {
        systemLog().warning(QStringLiteral("WaitForSingleObject failed, err=%1").arg(GetLastError()));
        CloseHandle(mutex);
        // m_instanceMutex stays null on failure: the start goes on without the lock and
        // endInstanceCheck() does nothing.
        return;
    }
    if (wait == WAIT_ABANDONED_0)
        systemLog().debug(QStringLiteral("instance check taken over from an ended start"));
    m_instanceMutex = mutex;
}

void SystemImpl::endInstanceCheck()
{
    if (!m_instanceMutex)
        return;
    // Closing the handle does not give up ownership while the thread lives, so the mutex is
    // released first.
    ReleaseMutex(m_instanceMutex);
    CloseHandle(m_instanceMutex);
    m_instanceMutex = nullptr;
}
