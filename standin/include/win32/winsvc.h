// The service control manager of the simulated machine. It knows one
// service, the WLAN service, as "wlansvc" from Windows Vista on and as
// "wzcsvc" before; its state is the world's "wlan.service".
#pragma once

#include <windows.h>

struct SC_HANDLE__;
typedef SC_HANDLE__ *SC_HANDLE;

enum : DWORD {
    SC_MANAGER_CONNECT = 0x0001,
    SC_MANAGER_ENUMERATE_SERVICE = 0x0004,
    SC_MANAGER_QUERY_LOCK_STATUS = 0x0010,
    SC_MANAGER_ALL_ACCESS = 0xF003F,
    SERVICE_QUERY_CONFIG = 0x0001,
    SERVICE_QUERY_STATUS = 0x0004,
    SERVICE_START = 0x0010,
    SERVICE_ALL_ACCESS = 0xF01FF,

    SERVICE_WIN32_SHARE_PROCESS = 0x20,
    SERVICE_STOPPED = 1,
    SERVICE_START_PENDING = 2,
    SERVICE_STOP_PENDING = 3,
    SERVICE_RUNNING = 4,

    ERROR_SERVICE_REQUEST_TIMEOUT = 1053,
};

enum SC_STATUS_TYPE { SC_STATUS_PROCESS_INFO = 0 };

struct SERVICE_STATUS_PROCESS {
    DWORD dwServiceType;
    DWORD dwCurrentState;
    DWORD dwControlsAccepted;
    DWORD dwWin32ExitCode;
    DWORD dwServiceSpecificExitCode;
    DWORD dwCheckPoint;
    DWORD dwWaitHint;
    DWORD dwProcessId;
    DWORD dwServiceFlags;
};

extern "C" {
SC_HANDLE WINAPI OpenSCManagerW(LPCWSTR machineName, LPCWSTR databaseName, DWORD desiredAccess);
SC_HANDLE WINAPI OpenServiceW(SC_HANDLE manager, LPCWSTR serviceName, DWORD desiredAccess);
BOOL WINAPI StartServiceW(SC_HANDLE service, DWORD argc, LPCWSTR *argv);
BOOL WINAPI QueryServiceStatusEx(SC_HANDLE service, SC_STATUS_TYPE infoLevel, LPBYTE buffer,
                                 DWORD bufferSize, LPDWORD bytesNeeded);
BOOL WINAPI CloseServiceHandle(SC_HANDLE handle);
}
