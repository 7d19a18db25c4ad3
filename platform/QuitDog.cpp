/*
 * Turns three Win32 events into Qt calls. The constructor creates or opens the events, requests
 * the first address notification and starts the thread, where watch() blocks until the stop or
 * quit event ends it. Both reactions are queued to the thread of the receiving object, so
 * onAddrChanged() handles the shared OVERLAPPED and arms it again away from the watching thread.
 * Destruction joins the thread before closing a handle.
 */
#include "platform/QuitDog.h"

#include "platform/System.h"
#include "platform/SystemImpl.h"
#include "platform/SystemLog.h"
#include "platform/ThreadHandOff.h"

#include <cstring>

QuitDog::QuitDog(SystemImpl *owner, const WCHAR *quitEventName)
    : QObject(nullptr), m_owner(owner), m_stopEvent(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      m_quitEvent(openQuitEvent(quitEventName)), m_addrEvent(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      m_thread(this)
{
    std::memset(&m_overlapped, 0, sizeof(m_overlapped));
    // Without the library or its export the pointer stays null, armAddrChange() does nothing, and
    // the quit event is still watched.
    if (HMODULE lib = LoadLibraryW(u"iphlpapi")) {
        m_notifyAddrChange = reinterpret_cast<NotifyAddrChangeFn>(GetProcAddress(lib, "NotifyAddrChange"));
        m_cancelIPChangeNotify =
            reinterpret_cast<CancelIPChangeNotifyFn>(GetProcAddress(lib, "CancelIPChangeNotify"));
    }
    armAddrChange();
    // Comes last because watch() reads all three handles as soon as it runs.
    m_thread.start(QThread::InheritPriority);
}

QuitDog::~QuitDog()
{
    SetEvent(m_stopEvent);
    m_thread.wait();
    ThreadHandOff::acquire(&m_thread);
    // An outstanding request still refers to m_overlapped and m_addrEvent, so it is cancelled
    // before either goes away.
    if (m_cancelIPChangeNotify)
        m_cancelIPChangeNotify(&m_overlapped);
    if (m_quitEvent)
        CloseHandle(m_quitEvent);
    CloseHandle(m_stopEvent);
    CloseHandle(m_addrEvent);
}

HANDLE QuitDog::openQuitEvent(const WCHAR *name)
{
    // Opening first asks only for the rights every user has; creating an
    // event that another user's instance made would ask for all of them.
    const DWORD rights = SYNCHRONIZE | EVENT_MODIFY_STATE;
    if (HANDLE h = OpenEventW(rights, FALSE, name))
        return h;

    BYTE users[SECURITY_MAX_SID_SIZE];
    BYTE system[SECURITY_MAX_SID_SIZE];
    BYTE admins[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof(users);
    CreateWellKnownSid(WinAuthenticatedUserSid, nullptr, users, &size);
    size = sizeof(system);
    CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &size);
    size = sizeof(admins);
    CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &size);

    // Each entry takes 8 bytes of header and mask plus its SID. With a 68-byte maximum SID that
    // makes 8 + 3 * 76 = 236 bytes.
    alignas(8) BYTE aclBuffer[sizeof(ACL) + 3 * (8 + SECURITY_MAX_SID_SIZE)];
    PACL acl = reinterpret_cast<PACL>(aclBuffer);
    InitializeAcl(acl, sizeof(aclBuffer), ACL_REVISION);
    AddAccessAllowedAce(acl, ACL_REVISION, rights, users);
    AddAccessAllowedAce(acl, ACL_REVISION, EVENT_ALL_ACCESS, system);
    AddAccessAllowedAce(acl, ACL_REVISION, EVENT_ALL_ACCESS, admins);
    SECURITY_DESCRIPTOR descriptor;
    InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE);
    SECURITY_ATTRIBUTES attributes = {sizeof(SECURITY_ATTRIBUTES), &descriptor, FALSE};

    // Manual reset: one SetEvent wakes the watcher of every instance, where an auto-reset event
    // would release a single one.
    HANDLE h = CreateEventW(&attributes, TRUE, FALSE, name);
    if (!h && GetLastError() == ERROR_ACCESS_DENIED)
        h = OpenEventW(rights, FALSE, name); // another instance made it meanwhile
    return h;
}

void QuitDog::armAddrChange()
{
    if (!m_notifyAddrChange)
        return;
    std::memset(&m_overlapped, 0, sizeof(m_overlapped));
    m_overlapped.hEvent = m_addrEvent;
    m_notifyAddrChange(&m_notifyHandle, &m_overlapped);
}

void QuitDog::DogThread::run()
{
    m_dog->watch();
    ThreadHandOff::release(this);
}

void QuitDog::watch()
{
    // When several are signalled the lowest index wins, so a stop comes before a quit request.
    const HANDLE handles[3] = {m_stopEvent, m_quitEvent, m_addrEvent};
    for (;;) {
        switch (WaitForMultipleObjects(3, handles, FALSE, INFINITE)) {
        case WAIT_OBJECT_0:
            return;
        case WAIT_OBJECT_0 + 1:
            QMetaObject::invokeMethod(m_owner->owner(), "quitNow", Qt::QueuedConnection);
            // The quit event stays set, so another round would return at once and queue quitNow
            // again.
            return;
        case WAIT_OBJECT_0 + 2:
            QMetaObject::invokeMethod(this, "onAddrChanged", Qt::QueuedConnection);
            break;
        default:
            systemLog().debug(QStringLiteral("default"));
            return;
        }
    }
}

void QuitDog::onAddrChanged()
{
    systemLog().debug(QStringLiteral("onAddrChanged"));
    DWORD bytes = 0;
    GetOverlappedResult(m_notifyHandle, &m_overlapped, &bytes, TRUE);
    emit m_owner->owner()->networkConnectionChanged();
    // NotifyAddrChange reports one change per request, so each notification has to be followed by
    // a new request.
    armAddrChange();
}
