/*
 * Keeps the process's handles as pointers to heap objects in one locked set, and builds file,
 * error and path calls of the Windows API on POSIX ones. CreateFileW wraps a descriptor in an
 * object and registers it, WriteFile and FlushFileBuffers look it up again, and CloseHandle
 * removes and deletes it, which closes the descriptor. A handle is valid just as long as its
 * object is in the set. Failures mostly leave a code in a per-thread variable for GetLastError.
 */
#include "standin/handles.h"
#include "standin/machine.h"

#include <QFile>
#include <QString>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <set>
#include <string>

namespace standin {

KernelObject::~KernelObject() = default;

namespace {
// Guards the set, not the objects in it.
std::mutex g_handleMutex;
std::set<KernelObject *> &handles()
{
    // Never destroyed: a thread still blocked in a wait when the process
    // exits (a quit watchdog) looks its handles up after static destructors
    // have run.
    static auto *s = new std::set<KernelObject *>;
    return *s;
}
thread_local DWORD t_lastError = 0;

class FileObject : public KernelObject
{
public:
    explicit FileObject(int fd) : fd(fd) {}
    ~FileObject() override
    {
        if (fd >= 0)
            ::close(fd);
    }
    int fd;
};

std::u16string wide(LPCWSTR text)
{
    return text ? std::u16string(text) : std::u16string();
}
} // namespace

// The set owns the object from here on; releaseHandle() deletes it.
HANDLE registerHandle(KernelObject *object)
{
    std::lock_guard<std::mutex> lock(g_handleMutex);
    handles().insert(object);
    return object;
}

// The value is only compared with the set, never dereferenced, so a closed or made-up handle gives
// null. The lock ends on return: the handle must stay open while the pointer is in use.
KernelObject *objectOf(HANDLE handle)
{
    std::lock_guard<std::mutex> lock(g_handleMutex);
    auto *o = static_cast<KernelObject *>(handle);
    return handles().count(o) ? o : nullptr;
}

bool releaseHandle(HANDLE handle)
{
    KernelObject *o = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_handleMutex);
        o = static_cast<KernelObject *>(handle);
        // Erasing decides who deletes: of two threads closing one handle, a single one gets past
        // this line.
        if (!handles().erase(o))
            return false;
    }
    // Deleted after the lock is released, so a destructor may use the handle functions itself.
    delete o;
    return true;
}

int liveHandleCount()
{
    std::lock_guard<std::mutex> lock(g_handleMutex);
    return int(handles().size());
}

} // namespace standin

using namespace standin;

extern "C" {

DWORD WINAPI GetLastError()
{
    return t_lastError;
}

void WINAPI SetLastError(DWORD error)
{
    t_lastError = error;
}

DWORD WINAPI GetCurrentProcessId()
{
    return DWORD(::getpid());
}

DWORD WINAPI GetCurrentThreadId()
{
    return DWORD(::syscall(SYS_gettid));
}

void WINAPI OutputDebugStringW(LPCWSTR text)
{
    emitDebugOutput(wide(text));
}

BOOL WINAPI CloseHandle(HANDLE handle)
{
    if (!releaseHandle(handle)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

void WINAPI Sleep(DWORD milliseconds)
{
    ::usleep(useconds_t(scaledMs(milliseconds)) * 1000);
}

HANDLE WINAPI CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode,
                          SECURITY_ATTRIBUTES *, DWORD creationDisposition, DWORD, HANDLE)
{
    if (!fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const QString path = toHostPath(QString::fromStdU16String(wide(fileName)));
    int flags = O_CLOEXEC;
    const bool append = desiredAccess & FILE_APPEND_DATA;
    const bool write = append || (desiredAccess & GENERIC_WRITE);
    const bool read = desiredAccess & (FILE_READ_DATA | GENERIC_READ);
    flags |= (write && read) ? O_RDWR : (write ? O_WRONLY : O_RDONLY);
    // Append access alone makes every write go to the end of the file. Together with
    // GENERIC_WRITE, writes go to the file position.
    if (append && !(desiredAccess & GENERIC_WRITE))
        flags |= O_APPEND;
    switch (creationDisposition) {
    case OPEN_ALWAYS:
        flags |= O_CREAT;
        break;
    case CREATE_ALWAYS:
        flags |= O_CREAT | O_TRUNC;
        break;
    case OPEN_EXISTING:
    default:
        break;
    }
    (void)shareMode;
    const int fd = ::open(QFile::encodeName(path).constData(), flags, 0644);
    if (fd < 0) {
        SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    return registerHandle(new FileObject(fd));
}

BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
                      void *)
{
    auto *f = objectAs<FileObject>(file);
    // Cleared first, so a failed call reports 0 bytes.
    if (bytesWritten)
        *bytesWritten = 0;
    if (!f) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    ssize_t n;
    do {
        n = ::write(f->fd, buffer, bytesToWrite);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // A short write also succeeds; the caller learns from this count how much was taken.
    if (bytesWritten)
        *bytesWritten = DWORD(n);
    return TRUE;
}

BOOL WINAPI FlushFileBuffers(HANDLE file)
{
    auto *f = objectAs<FileObject>(file);
    if (!f) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return ::fdatasync(f->fd) == 0 ? TRUE : FALSE;
}

// Paths of the machine are its host paths (forward slashes): the root is the
// volume, so a path handed back works with the program's own file calls.
DWORD WINAPI GetTempPathW(DWORD bufferLength, LPWSTR buffer)
{
    const std::u16string path = (tempPath() + QLatin1Char('/')).toStdU16String();
    // The two results differ by the terminator: for /tmp/ a buffer of 5 returns 6, the size
    // needed, while a buffer of 6 is filled and returns 5, the length.
    if (!buffer || bufferLength <= path.size())
        return DWORD(path.size() + 1);
    std::memcpy(buffer, path.c_str(), (path.size() + 1) * sizeof(WCHAR));
    return DWORD(path.size());
}

BOOL WINAPI GetVolumePathNameW(LPCWSTR fileName, LPWSTR volumePathName, DWORD bufferLength)
{
    if (!fileName || !*fileName || !volumePathName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The machine has one volume; every path is on it.
    const std::u16string volume = (root() + QLatin1Char('/')).toStdU16String();
    // Equal length is too small as well, since the terminator needs one more character.
    if (bufferLength <= volume.size()) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return FALSE;
    }
    std::memcpy(volumePathName, volume.c_str(), (volume.size() + 1) * sizeof(WCHAR));
    return TRUE;
}

} // extern "C"
