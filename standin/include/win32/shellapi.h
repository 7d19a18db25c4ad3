// Starting programs through the shell, the elevation prompt, and process
// handles.
//
// "open" and "runas" start a real child process with the parameters split
// into an argument list (never through a command interpreter). "runas" asks
// the elevation prompt first: the world's "elevation.answer" accepts it (the
// child then runs elevated), declines it (ERROR_CANCELLED) or keeps it open
// until the answer changes. Only programs in the folder of the running
// executable are run; any other file (a downloaded installer) is journalled
// as launched and never run.
#pragma once

#include <windows.h>

enum : ULONG {
    SEE_MASK_DEFAULT = 0x0,
    SEE_MASK_NOCLOSEPROCESS = 0x40,
};

enum : int {
    SW_HIDE = 0,
    SW_SHOWNORMAL = 1,
    SW_SHOW = 5,
};

enum : DWORD {
    STILL_ACTIVE = 259,
};

struct SHELLEXECUTEINFOW {
    DWORD cbSize;
    ULONG fMask;
    HWND hwnd;
    LPCWSTR lpVerb;
    LPCWSTR lpFile;
    LPCWSTR lpParameters;
    LPCWSTR lpDirectory;
    int nShow;
    HINSTANCE hInstApp;
    void *lpIDList;
    LPCWSTR lpClass;
    HKEY hkeyClass;
    DWORD dwHotKey;
    HANDLE hIcon;
    HANDLE hProcess;
};
typedef SHELLEXECUTEINFOW *LPSHELLEXECUTEINFOW;

extern "C" {
BOOL WINAPI ShellExecuteExW(SHELLEXECUTEINFOW *info);
BOOL WINAPI GetExitCodeProcess(HANDLE process, LPDWORD exitCode);
}
