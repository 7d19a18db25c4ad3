// Mutexes of the simulated machine.
//
// A named mutex is a named kernel object whose block holds the owner
// (process, its start time, thread) and the recursion count; it is bumped on
// every release. The owner is changed under the process's lock of the object
// and the file lock, so threads of one process and other processes exclude
// each other. An owner whose thread or process has ended counts as gone: the
// next wait takes the mutex and reports it abandoned. Nothing tells a waiter
// that another process died, so each process's watcher thread of an open
// named mutex looks for that itself.
#include "standin/synch.h"

#include "standin/src/liveness.h"
#include "standin/src/namedobject.h"
#include "standin/src/wide.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace standin {

namespace {

constexpr uint32_t kMutexMagic = 0x5a4d5831; // "ZMX1"
// How often a process with the mutex open looks whether its owner ended.
constexpr long kOwnerCheckNs = 50L * 1000 * 1000;

struct SharedMutex
{
    SharedHead head;
    // Atomic so that the watcher may peek without the locks; changed only
    // under them.
    std::atomic<int32_t> ownerPid;
    std::atomic<uint32_t> ownerTid;
    std::atomic<uint64_t> ownerStart;
    uint32_t recursion;
};
static_assert(std::atomic<uint64_t>::is_always_lock_free, "shared owner words must be lock-free");

NamedObject::Kind &mutexKind()
{
    static NamedObject::Kind kind("mutexes", kMutexMagic, sizeof(SharedMutex), kOwnerCheckNs);
    return kind;
}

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

bool ownerEnded(const SharedMutex *block)
{
    const int pid = block->ownerPid.load();
    return pid != 0 && !threadAlive(pid, block->ownerTid.load(), block->ownerStart.load());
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

class NamedMutex : public NamedObject
{
public:
    SharedMutex *mutex() const { return block<SharedMutex>(); }
    std::mutex guard; // excludes the threads of this process

protected:
    void idle() override
    {
        if (ownerEnded(mutex()))
            notifyWaiters();
    }
};

class MutexOpening : public NamedObject::Opening
{
public:
    MutexOpening(bool initialOwner, uint32_t access) : m_initialOwner(initialOwner), m_access(access) {}

    void initialise(SharedHead *head) override
    {
        if (m_initialOwner)
            setOwner(reinterpret_cast<SharedMutex *>(head));
    }
    NamedObject *make() override { return new NamedMutex; }
    ObjectHandle *wrap(NamedObject *object, bool created) override;

private:
    // Only the creator takes the initial ownership.
    bool m_initialOwner;
    uint32_t m_access;
};

class MutexObject : public ObjectHandle
{
public:
    // Unnamed: the block is this handle's own, in this process's memory.
    explicit MutexObject(bool initialOwner) : ObjectHandle(nullptr, MUTEX_ALL_ACCESS), m_local(new SharedMutex())
    {
        if (initialOwner)
            setOwner(m_local.get());
    }
    MutexObject(NamedMutex *named, uint32_t access) : ObjectHandle(named, access) {}

    bool signaledLocked() override
    {
        Locked locked(*this);
        bool mine, other, ended;
        ownerOf(block(), &mine, &other, &ended);
        return !other;
    }

    bool consumeLocked() override
    {
        Locked locked(*this);
        bool mine, other, ended;
        ownerOf(block(), &mine, &other, &ended);
        m_tookAbandoned = false;
        if (other)
            return false; // another process was quicker
        if (mine) {
            ++block()->recursion;
            return true;
        }
        setOwner(block());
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
            Locked locked(*this);
            bool mine, other, ended;
            ownerOf(block(), &mine, &other, &ended);
            if (!mine)
                return false;
            if (--block()->recursion > 0)
                return true;
            clearOwner(block());
            announceChange(&block()->head);
        }
        notifyWaiters();
        return true;
    }

private:
    // The process's lock of the mutex, then the file lock (none for an
    // unnamed one).
    class Locked
    {
    public:
        explicit Locked(MutexObject &m)
            : m_guard(m.m_named ? m.m_named->guard : m.m_localGuard), m_file(m.m_named ? m.m_named->fd() : -1)
        {
        }

    private:
        std::lock_guard<std::mutex> m_guard;
        FileLock m_file;
    };

    SharedMutex *block() const { return m_named ? m_named->mutex() : m_local.get(); }

    NamedMutex *const m_named = named<NamedMutex>(); // null when unnamed
    std::unique_ptr<SharedMutex> m_local;
    std::mutex m_localGuard;
    bool m_tookAbandoned = false; // only touched under the wait lock
};

ObjectHandle *MutexOpening::wrap(NamedObject *object, bool)
{
    return new MutexObject(static_cast<NamedMutex *>(object), m_access);
}

} // namespace

int namedMutexOwner(const QString &name)
{
    int owner = 0;
    NamedObject::inspect(mutexKind(), name, [&owner](SharedHead *head) {
        const auto *block = reinterpret_cast<const SharedMutex *>(head);
        if (!ownerEnded(block))
            owner = block->ownerPid.load();
    });
    return owner;
}

} // namespace standin

using namespace standin;

extern "C" {

HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR name)
{
    const QString n = fromWide(name);
    if (n.isEmpty()) {
        SetLastError(ERROR_SUCCESS);
        return registerHandle(new MutexObject(initialOwner != FALSE));
    }
    MutexOpening opening(initialOwner != FALSE, MUTEX_ALL_ACCESS);
    return NamedObject::open(mutexKind(), n, NamedObject::OpenMode::Create, opening);
}

HANDLE WINAPI OpenMutexW(DWORD desiredAccess, BOOL, LPCWSTR name)
{
    MutexOpening opening(false, desiredAccess);
    return NamedObject::open(mutexKind(), fromWide(name), NamedObject::OpenMode::OpenOnly, opening);
}

BOOL WINAPI ReleaseMutex(HANDLE mutex)
{
    MutexObject *m = objectWithRight<MutexObject>(mutex, MUTEX_MODIFY_STATE);
    if (!m)
        return FALSE;
    if (!m->release()) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    return TRUE;
}

} // extern "C"
