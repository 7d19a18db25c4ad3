// Windows version and administrator membership of the simulated machine,
// read from the world's "windows" and "user" sections.
#include "standin/handles.h"
#include "standin/machine.h"
#include "standin/synch.h"
#include "standin/src/liveness.h"

#include <QString>

#include <cstddef>
#include <cstring>
#include <mutex>
#include <set>

namespace {

// Version 6.1.7601, Windows 7 with Service Pack 1, stands in for fields absent from the "windows"
// section. Each field falls back by itself: a section holding just build 9600 gives 6.1.9600.
constexpr DWORD kDefaultMajor = 6;
constexpr DWORD kDefaultMinor = 1;
constexpr DWORD kDefaultBuild = 7601;
// Also the number of sub-authority parameters of AllocateAndInitializeSid; the two must stay
// equal.
constexpr BYTE kMaxSubAuthorities = 8;

// Reserves all eight sub-authorities whatever the count says; slots beyond the count stay zero.
struct Sid
{
    BYTE revision = 1;
    BYTE subAuthorityCount = 0;
    SID_IDENTIFIER_AUTHORITY authority = {{0, 0, 0, 0, 0, 0}};
    DWORD subAuthority[kMaxSubAuthorities] = {};
};
// Revision, count and the six authority bytes make 1+1+6 = 8.
static_assert(offsetof(Sid, subAuthority) == 8, "SIDs keep the Windows layout");

// SIDs handed out and not yet freed, so a stale or foreign pointer is refused.
std::mutex g_sidMutex;
std::set<Sid *> &liveSids()
{
    static std::set<Sid *> s;
    return s;
}

// SIDs use the Windows layout, so one made by any call of the stand-in is
// understood here.
bool isWellFormed(PSID sid)
{
    const auto *s = static_cast<const Sid *>(sid);
    // Null is tested first, then the count, so that what follows reads within the array.
    return s && s->revision == 1 && s->subAuthorityCount >= 1
        && s->subAuthorityCount <= kMaxSubAuthorities;
}

// Compares the full six bytes, of which all but the last must be zero.
bool hasAuthority(const Sid &sid, BYTE last)
{
    const BYTE want[6] = {0, 0, 0, 0, 0, last};
    return std::memcmp(sid.authority.Value, want, 6) == 0;
}

// Knows three groups: S-1-1-0, S-1-5-11 and, if admin is set, S-1-5-32-544. The count is compared
// as well, so a longer SID that merely begins alike does not match. Any other SID is answered with
// false.
bool isMemberOf(const Sid &sid, bool admin)
{
    if (hasAuthority(sid, 1) && sid.subAuthorityCount == 1 && sid.subAuthority[0] == 0)
        return true; // Everyone
    if (!hasAuthority(sid, 5))
        return false;
    if (sid.subAuthorityCount == 1 && sid.subAuthority[0] == 11)
        return true; // Authenticated Users
    return admin && sid.subAuthorityCount == 2 && sid.subAuthority[0] == SECURITY_BUILTIN_DOMAIN_RID
        && sid.subAuthority[1] == DOMAIN_ALIAS_RID_ADMINS;
}

} // namespace

extern "C" {

BOOL WINAPI GetVersionExW(OSVERSIONINFOW *info)
{
    auto *ex = reinterpret_cast<OSVERSIONINFOEXW *>(info);
    // Only the extended structure is accepted, and the caller must have set its size field
    // beforehand.
    if (!ex || ex->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXW)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const QJsonObject windows = standin::World::get(QStringLiteral("windows")).toObject();
    // A nonzero "versionError" makes the call fail with that code and leaves the caller's
    // structure unchanged.
    const DWORD error = DWORD(windows.value(QStringLiteral("versionError")).toInteger(0));
    if (error != 0) {
        SetLastError(error);
        return FALSE;
    }
    // Kept aside because the memset clears the size field too.
    const DWORD size = ex->dwOSVersionInfoSize;
    std::memset(ex, 0, sizeof(*ex));
    ex->dwOSVersionInfoSize = size;
    ex->dwMajorVersion = DWORD(windows.value(QStringLiteral("major")).toInteger(kDefaultMajor));
    ex->dwMinorVersion = DWORD(windows.value(QStringLiteral("minor")).toInteger(kDefaultMinor));
    ex->dwBuildNumber = DWORD(windows.value(QStringLiteral("build")).toInteger(kDefaultBuild));
    ex->dwPlatformId = VER_PLATFORM_WIN32_NT;
    ex->wProductType = VER_NT_WORKSTATION;
    return TRUE;
}

// On success the caller owns the SID and returns it through FreeSid; on failure *sid is not
// written.
BOOL WINAPI AllocateAndInitializeSid(SID_IDENTIFIER_AUTHORITY *authority, BYTE subAuthorityCount,
                                     DWORD sub0, DWORD sub1, DWORD sub2, DWORD sub3, DWORD sub4,
                                     DWORD sub5, DWORD sub6, DWORD sub7, PSID *sid)
{
    if (!authority || !sid || subAuthorityCount == 0 || subAuthorityCount > kMaxSubAuthorities) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto *s = new Sid;
    s->subAuthorityCount = subAuthorityCount;
    s->authority = *authority;
    const DWORD subs[kMaxSubAuthorities] = {sub0, sub1, sub2, sub3, sub4, sub5, sub6, sub7};
    // Arguments past the count are ignored: with a count of 2, sub2 to sub7 have no effect.
    for (BYTE i = 0; i < subAuthorityCount; ++i)
        s->subAuthority[i] = subs[i];
    {
        std::lock_guard<std::mutex> lock(g_sidMutex);
        liveSids().insert(s);
    }
    *sid = s;
    return TRUE;
}

// Ignores the token and answers for the simulated user. *isMember is written only when the call
// succeeds.
BOOL WINAPI CheckTokenMembership(HANDLE, PSID sid, BOOL *isMember)
{
    if (!isMember || !isWellFormed(sid)) {
        // If both arguments are bad, the missing isMember decides the error code.
        SetLastError(!isMember ? DWORD(ERROR_INVALID_PARAMETER) : DWORD(ERROR_INVALID_SID));
        return FALSE;
    }
    const QJsonObject user = standin::World::get(QStringLiteral("user")).toObject();
    if (user.value(QStringLiteral("membershipCheckFails")).toBool(false)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // From Vista on an administrator's token is filtered until elevated.
    const bool admin = standin::processElevated();
    *isMember = isMemberOf(*static_cast<const Sid *>(sid), admin) ? TRUE : FALSE;
    return TRUE;
}

PVOID WINAPI FreeSid(PSID sid)
{
    {
        std::lock_guard<std::mutex> lock(g_sidMutex);
        // The pointer is looked up by value, not followed. Erasing under the lock lets just one of
        // two concurrent calls go on to the delete.
        if (!liveSids().erase(static_cast<Sid *>(sid)))
            return sid; // not ours: Windows hands the pointer back on failure
    }
    delete static_cast<Sid *>(sid);
    return nullptr;
}

} // extern "C"
