// Mutexes of the simulated machine.
//
// A named mutex is a small block in a shared file mapping below the objects
// folder, like a named event: the owner (process, its start time, thread),
// the recursion count, a change counter that other processes wait on with a
// futex, and the holder processes, so that the mutex is gone once the last
// holder closed it or died. The owner is changed under the process's lock of
// the object and a file lock, so threads of one process and other processes
// exclude each other. An owner whose thread or process has ended counts as
// gone: the next wait takes the mutex and reports it abandoned. Nothing tells
// a waiter that another process died, so each process's watcher thread of an
// open named mutex looks for that itself.
#include "standin/synch.h"

#include "standin/src/liveness.h"
#include "standin/machine.h"
#include "standin/src/wide.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

namespace standin {

namespace {

constexpr uint32_t kMutexMagic = 0x5a4d5831; // "ZMX1"
constexpr int kMaxHolders = 64;
// How often a process with the mutex open looks whether its owner ended.
constexpr long kOwnerCheckNs = 50L * 1000 * 1000;

struct Holder
{
    int32_t pid;
    uint32_t count;
    uint64_t start;
};

struct SharedMutex
{
    uint32_t magic;
    std::atomic<uint32_t> seq; // futex word: bumped on every release
    // Atomic so that the watcher may peek without the locks; changed only
    // under them.
    std::atomic<int32_t> ownerPid;
    std::atomic<uint32_t> ownerTid;
    std::atomic<uint64_t> ownerStart;
    uint32_t recursion;
    uint32_t holderCount;
    Holder holders[kMaxHolders];
};
static_assert(std::atomic<uint64_t>::is_always_lock_free, "shared owner words must be lock-free");

long futexCall(std::atomic<uint32_t> *word, int op, uint32_t value, const struct timespec *timeout)
{
    return ::syscall(SYS_futex, reinterpret_cast<uint32_t *>(word), op, value, timeout, nullptr, 0);
}

class FileLock
{
public:
    explicit FileLock(int fd) : m_fd(fd)
    {
        while (m_fd >= 0 && ::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~FileLock()
    {
        if (m_fd >= 0)
            ::flock(m_fd, LOCK_UN);
    }
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

private:
    int m_fd;
};

uint32_t ownTid()
{
    return uint32_t(::syscall(SYS_gettid));
}

bool threadAlive(int pid, uint32_t tid, uint64_t start)
{
    if (!processAlive(pid, start))
        return false;
    const QByteArray task = QByteArrayLiteral("/proc/") + QByteArray::number(pid) + "/task/" + QByteArray::number(tid);
    return ::access(task.constData(), F_OK) == 0;
}

// Who owns the block now; a live owner other than the calling thread sets
// *other, an owner that ended sets *ended. Call under the locks.
void ownerOf(const SharedMutex *block, bool *mine, bool *other, bool *ended)
{
    *mine = *other = *ended = false;
    const int pid = block->ownerPid.load();
    if (pid == 0)
        return;
    const uint32_t tid = block->ownerTid.load();
    if (pid == int(::getpid()) && tid == ownTid()) {
        *mine = true;
        return;
    }
    if (threadAlive(pid, tid, block->ownerStart.load()))
        *other = true;
    else
        *ended = true;
}

void setOwner(SharedMutex *block)
{
    block->ownerStart.store(ownStartTime());
    block->ownerTid.store(ownTid());
    block->ownerPid.store(int32_t(::getpid()));
    block->recursion = 1;
}

void clearOwner(SharedMutex *block)
{
    block->ownerPid.store(0);
    block->ownerTid.store(0);
    block->ownerStart.store(0);
    block->recursion = 0;
}

int pruneHolders(SharedMutex *block)
{
    int live = 0;
    for (uint32_t i = 0; i < block->holderCount && i < uint32_t(kMaxHolders); ++i) {
        const Holder h = block->holders[i];
        if (h.count > 0 && processAlive(h.pid, h.start))
            block->holders[live++] = h;
    }
    block->holderCount = uint32_t(live);
    return live;
}

QString mutexKey(const QString &name)
{
    QString n = name;
    if (n.startsWith(QLatin1String("Local\\"), Qt::CaseInsensitive))
        n = n.mid(6);
    return n;
}

QString mutexFile(const QString &key)
{
    const QString dir = objectsPath() + QStringLiteral("/mutexes");
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + QString::fromLatin1(key.toUtf8().toHex());
}

// One per mutex this process has open; shared by its handles. An unnamed
// mutex has its block in this process's memory and no file.
class MutexState
{
public:
    QString key;
    int fd = -1;
    SharedMutex *block = nullptr;
    int localRefs = 0;
    std::mutex guard; // excludes the threads of this process
    std::atomic<bool> stop{false};
    std::thread watcher;

    // seen: the change counter when the mutex was opened, so that a release
    // before this thread got going still wakes the waiters.
    void watch(uint32_t seen)
    {
        while (!stop.load()) {
            const struct timespec limit = {0, kOwnerCheckNs};
            futexCall(&block->seq, FUTEX_WAIT, seen, &limit);
            const uint32_t now = block->seq.load();
            if (now != seen) {
                seen = now;
                notifyWaiters();
                continue;
            }
            const int pid = block->ownerPid.load();
            if (pid != 0 && !threadAlive(pid, block->ownerTid.load(), block->ownerStart.load()))
                notifyWaiters();
        }
    }
};

std::mutex g_tableMutex;
std::map<QString, MutexState *> &namedMutexes()
{
    static std::map<QString, MutexState *> m;
    return m;
}

enum class OpenMode { Create, OpenOnly };

// Maps the named mutex and registers this process as a holder; null with
// the last error set on failure. *created tells whether it came into being
// here (and so took the initial ownership when asked to).
MutexState *acquireNamed(const QString &name, OpenMode mode, bool initialOwner, bool *created)
{
    const QString key = mutexKey(name);
    std::lock_guard<std::mutex> table(g_tableMutex);
    auto it = namedMutexes().find(key);
    if (it != namedMutexes().end()) {
        *created = false;
        ++it->second->localRefs;
        return it->second;
    }
    const int fd = ::open(QFile::encodeName(mutexFile(key)).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    FileLock lock(fd);
    void *mem = nullptr;
    if (::ftruncate(fd, sizeof(SharedMutex)) != 0
        || (mem = ::mmap(nullptr, sizeof(SharedMutex), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)) == MAP_FAILED) {
        ::close(fd);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto *block = static_cast<SharedMutex *>(mem);
    const bool exists = block->magic == kMutexMagic && pruneHolders(block) > 0;
    if (!exists && mode == OpenMode::OpenOnly) {
        ::munmap(mem, sizeof(SharedMutex));
        ::close(fd);
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    if (block->holderCount >= uint32_t(kMaxHolders)) {
        ::munmap(mem, sizeof(SharedMutex));
        ::close(fd);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (!exists) {
        // The change counter carries on so that watchers of a former
        // incarnation never see it go back.
        const uint32_t seq = block->magic == kMutexMagic ? block->seq.load() : 0;
        std::memset(static_cast<void *>(block), 0, sizeof(SharedMutex));
        block->seq.store(seq);
        block->magic = kMutexMagic;
        if (initialOwner)
            setOwner(block);
    }
    block->holders[block->holderCount++] = Holder{int32_t(::getpid()), 1, ownStartTime()};
    *created = !exists;
    auto *state = new MutexState;
    state->key = key;
    state->fd = fd;
    state->block = block;
    state->localRefs = 1;
    const uint32_t seen = block->seq.load();
    state->watcher = std::thread([state, seen] { state->watch(seen); });
    namedMutexes()[key] = state;
    return state;
}

void releaseState(MutexState *state)
{
    if (state->fd < 0) {
        delete state->block;
        delete state;
        return;
    }
    {
        std::lock_guard<std::mutex> table(g_tableMutex);
        if (--state->localRefs > 0)
            return;
        namedMutexes().erase(state->key);
    }
    state->stop.store(true);
    futexCall(&state->block->seq, FUTEX_WAKE, INT32_MAX, nullptr);
    state->watcher.join();
    {
        FileLock lock(state->fd);
        SharedMutex *block = state->block;
        const int pid = int(::getpid());
        bool removed = false;
        uint32_t out = 0;
        for (uint32_t i = 0; i < block->holderCount && i < uint32_t(kMaxHolders); ++i) {
            if (!removed && block->holders[i].pid == pid) {
                removed = true; // one entry per mapping of this process
                continue;
            }
            block->holders[out++] = block->holders[i];
        }
        block->holderCount = out;
        // Closing the last handle does not release ownership; an owner that
        // stays alive keeps the mutex of the other holders.
    }
    ::munmap(state->block, sizeof(SharedMutex));
    ::close(state->fd);
    delete state;
}

class MutexObject : public Waitable
{
public:
    MutexObject(MutexState *state, uint32_t access) : m_state(state), m_access(access) {}
    ~MutexObject() override { releaseState(m_state); }

    bool signaledLocked() override
    {
        std::lock_guard<std::mutex> guard(m_state->guard);
        FileLock lock(m_state->fd);
        bool mine, other, ended;
        ownerOf(m_state->block, &mine, &other, &ended);
        return !other;
    }

    bool consumeLocked() override
    {
        std::lock_guard<std::mutex> guard(m_state->guard);
        FileLock lock(m_state->fd);
        bool mine, other, ended;
        ownerOf(m_state->block, &mine, &other, &ended);
        m_tookAbandoned = false;
        if (other)
            return false; // another process was quicker
        if (mine) {
            ++m_state->block->recursion;
            return true;
        }
        setOwner(m_state->block);
        m_tookAbandoned = ended;
        return true;
    }

    bool tookAbandonedLocked() override
    {
        const bool abandoned = m_tookAbandoned;
        m_tookAbandoned = false;
        return abandoned;
    }

    // False when the calling thread does not own it.
    bool release()
    {
        {
            std::lock_guard<std::mutex> guard(m_state->guard);
            FileLock lock(m_state->fd);
            bool mine, other, ended;
            ownerOf(m_state->block, &mine, &other, &ended);
            if (!mine)
                return false;
            if (--m_state->block->recursion > 0)
                return true;
            clearOwner(m_state->block);
            m_state->block->seq.fetch_add(1);
            futexCall(&m_state->block->seq, FUTEX_WAKE, INT32_MAX, nullptr);
        }
        notifyWaiters();
        return true;
    }

    uint32_t access() const { return m_access; }

private:
    MutexState *m_state;
    uint32_t m_access;
    bool m_tookAbandoned = false; // only touched under the wait lock
};

} // namespace

int namedMutexOwner(const QString &name)
{
    QFile f(mutexFile(mutexKey(name)));
    if (!f.exists() || !f.open(QIODevice::ReadWrite) || f.size() < qint64(sizeof(SharedMutex)))
        return 0;
    FileLock lock(f.handle());
    void *mem = ::mmap(nullptr, sizeof(SharedMutex), PROT_READ | PROT_WRITE, MAP_SHARED, f.handle(), 0);
    if (mem == MAP_FAILED)
        return 0;
    auto *block = static_cast<SharedMutex *>(mem);
    int owner = 0;
    if (block->magic == kMutexMagic && pruneHolders(block) > 0) {
        const int pid = block->ownerPid.load();
        if (pid != 0 && threadAlive(pid, block->ownerTid.load(), block->ownerStart.load()))
            owner = pid;
    }
    ::munmap(mem, sizeof(SharedMutex));
    return owner;
}

} // namespace standin

using namespace standin;

extern "C" {

HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR name)
{
    const QString n = fromWide(name);
    if (n.isEmpty()) {
        auto *state = new MutexState;
        state->block = new SharedMutex();
        if (initialOwner)
            setOwner(state->block);
        SetLastError(ERROR_SUCCESS);
        return registerHandle(new MutexObject(state, MUTEX_ALL_ACCESS));
    }
    bool created = false;
    MutexState *state = acquireNamed(n, OpenMode::Create, initialOwner, &created);
    if (!state)
        return nullptr;
    HANDLE h = registerHandle(new MutexObject(state, MUTEX_ALL_ACCESS));
    SetLastError(created ? DWORD(ERROR_SUCCESS) : DWORD(ERROR_ALREADY_EXISTS));
    return h;
}

HANDLE WINAPI OpenMutexW(DWORD desiredAccess, BOOL, LPCWSTR name)
{
    const QString n = fromWide(name);
    if (n.isEmpty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    bool created = false;
    MutexState *state = acquireNamed(n, OpenMode::OpenOnly, false, &created);
    if (!state)
        return nullptr;
    SetLastError(ERROR_SUCCESS);
    return registerHandle(new MutexObject(state, desiredAccess));
}

BOOL WINAPI ReleaseMutex(HANDLE mutex)
{
    auto *m = objectAs<MutexObject>(mutex);
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!(m->access() & MUTEX_MODIFY_STATE)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (!m->release()) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    return TRUE;
}

} // extern "C"
