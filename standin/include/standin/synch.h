// Kernel events and waits of the simulated machine, the overlapped record,
// security descriptors for named objects, and run-time loading of modules.
#pragma once

#include "standin/handles.h"
#include "standin/win32.h"

#include <cstdint>

enum : DWORD {
    INFINITE = 0xFFFFFFFFu,
    WAIT_OBJECT_0 = 0,
    WAIT_ABANDONED_0 = 0x80,
    WAIT_TIMEOUT = 258,
    WAIT_FAILED = 0xFFFFFFFFu,
    MAXIMUM_WAIT_OBJECTS = 64,

    SYNCHRONIZE = 0x00100000u,
    EVENT_MODIFY_STATE = 0x0002,
    EVENT_ALL_ACCESS = 0x001F0003u,
    MUTEX_MODIFY_STATE = 0x0001,
    MUTEX_ALL_ACCESS = 0x001F0001u,
    GENERIC_ALL = 0x10000000u,
    STANDARD_RIGHTS_REQUIRED = 0x000F0000u,

    CREATE_EVENT_MANUAL_RESET = 0x1,
    CREATE_EVENT_INITIAL_SET = 0x2,

    ERROR_MOD_NOT_FOUND = 126,
    ERROR_PROC_NOT_FOUND = 127,
    ERROR_ALREADY_EXISTS = 183,
    ERROR_IO_INCOMPLETE = 996,
    ERROR_IO_PENDING = 997,
    ERROR_OPERATION_ABORTED = 995,
    ERROR_NOT_OWNER = 288,

    SECURITY_DESCRIPTOR_REVISION = 1,
    ACL_REVISION = 2,
    SECURITY_MAX_SID_SIZE = 68,
};

struct OVERLAPPED {
    ULONG_PTR Internal; // completion status
    ULONG_PTR InternalHigh;
    DWORD Offset;
    DWORD OffsetHigh;
    HANDLE hEvent;
};
typedef OVERLAPPED *LPOVERLAPPED;

// Security identifiers in their binary form (revision, count, authority,
// sub-authorities), written into the caller's buffer.
typedef void *PSID;
enum WELL_KNOWN_SID_TYPE {
    WinWorldSid = 1,
    WinAuthenticatedUserSid = 17,
    WinLocalSystemSid = 22,
    WinBuiltinAdministratorsSid = 26,
};

// An access list in the caller's buffer: header, then the entries.
struct ACL {
    BYTE AclRevision;
    BYTE Sbz1;
    WORD AclSize;
    WORD AceCount;
    WORD Sbz2;
};
typedef ACL *PACL;

struct SECURITY_DESCRIPTOR {
    BYTE Revision;
    BYTE Sbz1;
    WORD Control;
    PSID Owner;
    PSID Group;
    PACL Sacl;
    PACL Dacl;
};
typedef void *PSECURITY_DESCRIPTOR;

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
typedef SECURITY_ATTRIBUTES *LPSECURITY_ATTRIBUTES;

// Returns nothing here (not INT_PTR), so that casting to and from the
// real signature needs no detour through void *.
typedef void(WINAPI *FARPROC)();

extern "C" {
// Events. A named event is shared by every process of the root and lives
// while any process holds a handle to it.
HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                           LPCWSTR name);
HANDLE WINAPI CreateEventExW(LPSECURITY_ATTRIBUTES attributes, LPCWSTR name, DWORD flags,
                             DWORD desiredAccess);
HANDLE WINAPI OpenEventW(DWORD desiredAccess, BOOL inheritHandle, LPCWSTR name);
BOOL WINAPI SetEvent(HANDLE event);
BOOL WINAPI ResetEvent(HANDLE event);

// Mutexes. A named one is shared by every process of the root and lives
// while any process holds a handle; ownership belongs to a thread, counts
// recursively, and passes to the next waiter as abandoned (WAIT_ABANDONED)
// when the owning thread or its process ends without releasing it.
HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCWSTR name);
HANDLE WINAPI OpenMutexW(DWORD desiredAccess, BOOL inheritHandle, LPCWSTR name);
BOOL WINAPI ReleaseMutex(HANDLE mutex);

// Waits; limits are in the system's milliseconds (the time scale applies).
DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds);
DWORD WINAPI WaitForMultipleObjects(DWORD count, const HANDLE *handles, BOOL waitAll,
                                    DWORD milliseconds);
BOOL WINAPI GetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped, LPDWORD bytesTransferred,
                                BOOL wait);

// Security descriptors for named objects.
BOOL WINAPI CreateWellKnownSid(WELL_KNOWN_SID_TYPE type, PSID domainSid, PSID sid, DWORD *size);
DWORD WINAPI GetLengthSid(PSID sid);
BOOL WINAPI InitializeAcl(PACL acl, DWORD length, DWORD revision);
BOOL WINAPI AddAccessAllowedAce(PACL acl, DWORD revision, DWORD accessMask, PSID sid);
BOOL WINAPI InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, DWORD revision);
BOOL WINAPI SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, BOOL daclPresent, PACL dacl,
                                      BOOL daclDefaulted);

// Modules: the stand-in's own libraries (by name, ".dll" optional), else
// "lib<name>.so" on the loader path.
HMODULE WINAPI LoadLibraryW(LPCWSTR fileName);
FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName);
BOOL WINAPI FreeLibrary(HMODULE module);
}

#include <QString>
#include <QStringList>

namespace standin {

// A kernel object that waits can be made on. The state is read and consumed
// under the one wait lock of the process.
class Waitable : public KernelObject
{
public:
    virtual bool signaledLocked() = 0;
    // The wait is to be satisfied by this object: auto-reset objects clear
    // here; false when another process took the signal first.
    virtual bool consumeLocked() { return true; }
    // Asked right after a consume succeeded: it took over a mutex whose
    // owner had ended without releasing it.
    virtual bool tookAbandonedLocked() { return false; }
};
// Wakes every waiting thread of this process so it re-reads the states.
void notifyWaiters();

// A module the stand-in serves from its own code; the world's
// "modules.<name>" can hide it ("missing") or some of its functions ("lacks").
struct BuiltinFunction
{
    const char *name;
    FARPROC address;
};
bool registerBuiltinModule(const char *name, const BuiltinFunction *functions, int count);

// The access list a named event was created with, as "MASK:SID" entries
// (e.g. "0x00100002:S-1-5-11"); empty when the event has none or is gone.
QStringList namedEventAcl(const QString &name);
// Number of processes holding the named event open.
int namedEventHolders(const QString &name);
// The process that owns the named mutex, 0 when it is free or gone (an
// owner that ended counts as none).
int namedMutexOwner(const QString &name);

} // namespace standin
