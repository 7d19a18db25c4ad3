// The service control manager over the world's WLAN service.
#include <winsvc.h>

#include "standin/src/liveness.h"
#include "standin/handles.h"
#include "standin/machine.h"
#include "standin/wlan_world.h"
#include "standin/src/wide.h"

#include <QJsonObject>

#include <cstring>

namespace standin {
namespace {

// Emulates the part of the Windows service manager that opens, starts and queries one wireless
// service. A caller opens the manager, then the service, and passes that handle to the start and
// query calls; each handle remembers the rights it was opened with. The service's state is not
// kept here but in the world document under wlan.service, where StartServiceW writes it and
// wlan::serviceState derives the current state from it and the time. A query therefore sees a
// pending start change without another call to StartServiceW.
const qint64 kDefaultStartPendingMs = 1000;

// Rights that only an administrator with a full token gets.
constexpr DWORD kManagerReadRights = SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE
                                     | SC_MANAGER_QUERY_LOCK_STATUS | 0x00020000u /* READ_CONTROL */;
// Rights outside this set, such as SERVICE_START, make OpenServiceW demand an elevated process.
constexpr DWORD kServiceReadRights = SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS | 0x0008 /* enumerate dependents */
                                     | 0x0080 /* interrogate */ | 0x00020000u;

class ManagerObject : public KernelObject
{
public:
    explicit ManagerObject(DWORD access) : access(access) {}
    // The rights asked for at opening; OpenServiceW does not consult them.
    DWORD access;
};

class ServiceObject : public KernelObject
{
public:
    ServiceObject(const QString &name, DWORD access) : name(name), access(access) {}
    QString name;
    // Checked by StartServiceW and QueryServiceStatusEx, so a handle opened without SERVICE_START
    // cannot start the service even in an elevated process.
    DWORD access;
};

// Windows 6 (Vista) and later run the wireless service as wlansvc; earlier versions have wzcsvc.
QString serviceNameFor(const QJsonObject &world)
{
    return wlan::windowsMajor(world) >= 6 ? QStringLiteral("wlansvc") : QStringLiteral("wzcsvc");
}

// A missing level yields an empty object, so readers of this section fall back to their defaults.
QJsonObject serviceSection(const QJsonObject &world)
{
    return world.value(QStringLiteral("wlan")).toObject().value(QStringLiteral("service")).toObject();
}

} // namespace
} // namespace standin

using namespace standin;

extern "C" {

SC_HANDLE WINAPI OpenSCManagerW(LPCWSTR machineName, LPCWSTR, DWORD desiredAccess)
{
    if (machineName && machineName[0]) {
        SetLastError(ERROR_ACCESS_DENIED); // no remote machines here
        return nullptr;
    }
    // One right outside the read set is enough to need elevation.
    if ((desiredAccess & ~kManagerReadRights) && !processElevated()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return reinterpret_cast<SC_HANDLE>(registerHandle(new ManagerObject(desiredAccess)));
}

// The checks run from the handle to the name to the rights, so an unknown service is reported as
// missing even to a caller without enough rights.
SC_HANDLE WINAPI OpenServiceW(SC_HANDLE manager, LPCWSTR serviceName, DWORD desiredAccess)
{
    if (!objectAs<ManagerObject>(manager)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    const QJsonObject world = World::read();
    const QString name = fromWide(serviceName);
    // The name must be the one that fits the world's Windows version, in upper or lower case; the
    // world can also declare the service missing.
    if (name.compare(serviceNameFor(world), Qt::CaseInsensitive) != 0
        || serviceSection(world).value(QStringLiteral("missing")).toBool()) {
        SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
        return nullptr;
    }
    if ((desiredAccess & ~kServiceReadRights) && !processElevated()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return reinterpret_cast<SC_HANDLE>(registerHandle(new ServiceObject(name.toLower(), desiredAccess)));
}

// Starts the service by changing the world document. The checks and the change happen in one
// update, and the outcome leaves the callback through error. Success may mean that the start is
// merely pending, so callers poll QueryServiceStatusEx.
BOOL WINAPI StartServiceW(SC_HANDLE service, DWORD, LPCWSTR *)
{
    auto *s = objectAs<ServiceObject>(service);
    if (!s) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!(s->access & SERVICE_START)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    DWORD error = ERROR_SUCCESS;
    World::update([&](QJsonObject &doc) {
        const qint64 now = nowMs();
        const QJsonObject cfg = serviceSection(doc);
        if (cfg.value(QStringLiteral("disabled")).toBool()) {
            error = ERROR_SERVICE_DISABLED;
            return;
        }
        // A pending start is refused in the same way as a running service.
        if (wlan::serviceState(doc, now) != wlan::ServiceState::Stopped) {
            error = ERROR_SERVICE_ALREADY_RUNNING;
            return;
        }
        // Lets the world script a failure: a nonzero number becomes the last error, and the state
        // stays stopped.
        if (const int scripted = cfg.value(QStringLiteral("startError")).toInt(0)) {
            error = DWORD(scripted);
            return;
        }
        // "startPendingMs": how long the start stays pending; negative: for
        // ever. A real start takes a moment, so by default it does here too.
        const qint64 pending =
            qint64(cfg.value(QStringLiteral("startPendingMs")).toDouble(double(kDefaultStartPendingMs)));
        // With 0 the service runs at once. With no setting, pendingUntil becomes now plus the
        // scaled 1000 ms. A negative value stores no deadline, and removing the old one keeps an
        // earlier start from ending this one.
        if (pending == 0) {
            World::setValueAt(doc, QStringLiteral("wlan.service.state"), QStringLiteral("running"));
            World::removeValueAt(doc, QStringLiteral("wlan.service.pendingUntil"));
        } else {
            World::setValueAt(doc, QStringLiteral("wlan.service.state"), QStringLiteral("start_pending"));
            if (pending > 0)
                World::setValueAt(doc, QStringLiteral("wlan.service.pendingUntil"), double(now + scaledMs(pending)));
            else
                World::removeValueAt(doc, QStringLiteral("wlan.service.pendingUntil"));
        }
    });
    // Failed starts are journaled too, with their error number.
    journal(QStringLiteral("service.start"),
            QJsonObject{{QStringLiteral("name"), s->name}, {QStringLiteral("error"), double(error)}});
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI QueryServiceStatusEx(SC_HANDLE service, SC_STATUS_TYPE infoLevel, LPBYTE buffer,
                                 DWORD bufferSize, LPDWORD bytesNeeded)
{
    auto *s = objectAs<ServiceObject>(service);
    if (!s) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (infoLevel != SC_STATUS_PROCESS_INFO) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Written before the buffer is checked, so a first call with a null buffer learns the size.
    if (bytesNeeded)
        *bytesNeeded = sizeof(SERVICE_STATUS_PROCESS);
    if (!buffer || bufferSize < sizeof(SERVICE_STATUS_PROCESS)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    if (!(s->access & SERVICE_QUERY_STATUS)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    const QJsonObject world = World::read();
    SERVICE_STATUS_PROCESS st;
    // Fields that no case sets stay 0; a stopped service thus has process id 0.
    std::memset(&st, 0, sizeof(st));
    st.dwServiceType = SERVICE_WIN32_SHARE_PROCESS;
    switch (wlan::serviceState(world, nowMs())) {
    case wlan::ServiceState::Running:
        st.dwCurrentState = SERVICE_RUNNING;
        st.dwProcessId = 1000;
        break;
    case wlan::ServiceState::StartPending:
        st.dwCurrentState = SERVICE_START_PENDING;
        st.dwCheckPoint = 1;
        // In milliseconds, 2000 unless the world sets another value.
        st.dwWaitHint = DWORD(serviceSection(world).value(QStringLiteral("waitHint")).toDouble(2000));
        st.dwProcessId = 1000;
        break;
    case wlan::ServiceState::Stopped:
        st.dwCurrentState = SERVICE_STOPPED;
        break;
    }
    std::memcpy(buffer, &st, sizeof(st));
    return TRUE;
}

BOOL WINAPI CloseServiceHandle(SC_HANDLE handle)
{
    // Handles of other kinds, such as events, are refused here and not released.
    if (!objectAs<ManagerObject>(handle) && !objectAs<ServiceObject>(handle)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    releaseHandle(handle);
    return TRUE;
}

} // extern "C"
