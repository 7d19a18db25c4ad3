// Starting the WLAN service through a second instance.
#include "platform/StartWlanServiceOp.h"
#include "platform/System.h"
#include "platform/SystemImpl.h"
#include "platform/SystemLog.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include "base/TimeScale.h"

#include <windows.h>
#include <winsvc.h>

// Starts the Windows wireless service in a separate run of this executable. In the first instance
// startWlanService() builds a StartWlanServiceOp from the executable's path, its directory and the
// elevation flag, and returns it already started. The second instance carries the argument
// -cmd=startWlanService; handleCommandLine() finds it and runs startWlanServiceNow()
// synchronously, and that return value becomes the exit code.
AsyncOp *System::startWlanService()
{
    return m_impl->startWlanService();
}

AsyncOp *SystemImpl::startWlanService()
{
    auto *op = new StartWlanServiceOp(QCoreApplication::applicationFilePath(),
                                      QCoreApplication::applicationDirPath(), m_needsElevation);
    op->start();
    return op;
}

// The comparison is exact and case-sensitive, and the first match ends the scan. *exitCode is
// written only when the result is true, so a caller must not read it after false.
bool SystemImpl::handleCommandLine(int *exitCode)
{
    const QStringList args = QCoreApplication::arguments();
    for (int i = 0; i < args.size(); ++i) {
        systemLog().debug(QStringLiteral("arg[%1] %2]").arg(i).arg(args.at(i)));
        if (args.at(i) == QLatin1String("-cmd=startWlanService")) {
            *exitCode = startWlanServiceNow();
            return true;
        }
    }
    return false;
}

// Codes 40 to 42 name the step that failed before the start request. From StartServiceW on the
// result is 0, also when the service was already running or the wait below was given up.
int SystemImpl::startWlanServiceNow()
{
    OSVERSIONINFOEXW version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW *>(&version))) {
        systemLog().debug(QStringLiteral("GetVersionEx failed, err=%1").arg(GetLastError()));
        return 40;
    }
    // Windows XP reports 5.1 and gets wzcsvc; Vista reports 6.0 and gets wlansvc.
    const std::u16string name = version.dwMajorVersion > 5 ? u"wlansvc" : u"wzcsvc";
    systemLog().debug(QStringLiteral("WINVER %1.%2 service name [%3]")
                          .arg(version.dwMajorVersion)
                          .arg(version.dwMinorVersion)
                          .arg(QString::fromStdU16String(name)));
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!manager) {
        systemLog().debug(QStringLiteral("OpenSCManager failed, err=%1").arg(GetLastError()));
        return 41;
    }
    SC_HANDLE service = OpenServiceW(manager, name.c_str(), SERVICE_ALL_ACCESS);
    if (!service) {
        systemLog().debug(QStringLiteral("OpenService failed, err=%1").arg(GetLastError()));
        CloseServiceHandle(manager);
        return 42;
    }
    if (!StartServiceW(service, 0, nullptr)) {
        systemLog().debug(QStringLiteral("StartService failed, err=%1").arg(GetLastError()));
        CloseServiceHandle(service);
        CloseServiceHandle(manager);
        return 0;
    }
    // A service that never leaves the start-pending state must not keep
    // this process (and the first instance waiting for it) alive for ever.
    QElapsedTimer pending;
    pending.start();
    for (;;) {
        SERVICE_STATUS_PROCESS status = {};
        DWORD needed = 0;
        if (!QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&status),
                                  sizeof(status), &needed)) {
            systemLog().debug(QStringLiteral("QueryServiceStatusEx failed, err=%1").arg(GetLastError()));
            break;
        }
        if (status.dwCurrentState != SERVICE_START_PENDING)
            break;
        // The limit is checked after the state, so a service that has just left start-pending is
        // never reported as given up. Elapsed time is converted first because the limit counts
        // system milliseconds.
        if (TimeScale::toSystemMs(pending.elapsed()) >= kStartPendingLimitMs) {
            systemLog().debug(QStringLiteral("Service still start pending after %1 ms, giving up")
                                  .arg(kStartPendingLimitMs));
            break;
        }
        // Sleep runs in the machine's time (the time scale applies there).
        Sleep(DWORD(startPendingPollMs(status.dwWaitHint)));
    }
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return 0;
}
