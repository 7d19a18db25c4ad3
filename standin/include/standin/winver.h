// Windows version, group membership and the executable's icon resources.
#pragma once

#include "standin/win32.h"

struct OSVERSIONINFOEXW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
};
struct OSVERSIONINFOW;

struct SID_IDENTIFIER_AUTHORITY {
    BYTE Value[6];
};
typedef void *PSID;

enum : DWORD {
    SECURITY_BUILTIN_DOMAIN_RID = 32,
    DOMAIN_ALIAS_RID_ADMINS = 544,
};
#define SECURITY_NT_AUTHORITY {{0, 0, 0, 0, 0, 5}}

enum : UINT {
    IMAGE_ICON = 1,
    LR_DEFAULTCOLOR = 0,
};

enum : DWORD {
    VER_PLATFORM_WIN32_NT = 2,
    VER_NT_WORKSTATION = 1,
    ERROR_INVALID_SID = 1337,
    ERROR_INVALID_ICON_HANDLE = 1404,
    ERROR_RESOURCE_TYPE_NOT_FOUND = 1813,
    ERROR_RESOURCE_NAME_NOT_FOUND = 1814,
};
#define IS_INTRESOURCE(p) ((reinterpret_cast<ULONG_PTR>(p) >> 16) == 0)

extern "C" {
// Takes an OSVERSIONINFOEXW whose size field is set.
BOOL WINAPI GetVersionExW(OSVERSIONINFOW *info);
BOOL WINAPI AllocateAndInitializeSid(SID_IDENTIFIER_AUTHORITY *authority, BYTE subAuthorityCount,
                                     DWORD sub0, DWORD sub1, DWORD sub2, DWORD sub3, DWORD sub4,
                                     DWORD sub5, DWORD sub6, DWORD sub7, PSID *sid);
BOOL WINAPI CheckTokenMembership(HANDLE token, PSID sid, BOOL *isMember);
PVOID WINAPI FreeSid(PSID sid);
HMODULE WINAPI GetModuleHandleW(LPCWSTR moduleName);
HANDLE WINAPI LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int cx, int cy, UINT load);
BOOL WINAPI DestroyIcon(HICON icon);
}

class QPixmap;
namespace standin {
// The icon behind a handle of LoadImageW as a pixmap (what a platform
// conversion of an icon handle gives).
QPixmap pixmapFromIcon(HICON icon);
} // namespace standin
