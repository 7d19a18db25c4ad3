// Named kernel objects of the simulated machine, shared by the processes of
// one root.
//
// A named object is a small block in a shared file mapping below the objects
// folder. Every block starts with a change counter that other processes wait
// on with a futex and the list of holder processes, so that the object is
// gone once the last holder closed it or died; the kind's own state follows.
// A process maps an object once and shares the mapping among its handles;
// its watcher thread of the object wakes the process's waiters when another
// process changes the object.
#pragma once

#include "standin/synch.h"

#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace standin {

class ObjectHandle;

constexpr int kMaxHolders = 64;

struct Holder
{
    int32_t pid;
    uint32_t count;
    uint64_t start;
};

// The start of every named object's block.
struct SharedHead
{
    uint32_t magic;
    std::atomic<uint32_t> seq; // futex word: bumped on every change
    uint32_t holderCount;
    uint32_t reserved;
    Holder holders[kMaxHolders];
};
static_assert(std::atomic<uint32_t>::is_always_lock_free, "shared change counter must be lock-free");

// The exclusive file lock of a block (nothing for fd -1): processes change a
// block only under it.
class FileLock
{
public:
    explicit FileLock(int fd);
    ~FileLock();
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

private:
    int m_fd;
};

// Bumps the block's change counter and wakes every process's watcher of it.
void announceChange(SharedHead *head);

// One per named object this process has open; shared by its handles.
class NamedObject
{
public:
    enum class OpenMode { Create, OpenOnly };

    // The objects of one kind: their folder below the objects folder, the
    // magic and size of their blocks, how long a watcher sleeps before it
    // looks without being woken (0: until woken), and the ones this process
    // has open.
    class Kind
    {
    public:
        Kind(const char *folder, uint32_t magic, size_t blockSize, long pollNs);
        Kind(const Kind &) = delete;
        Kind &operator=(const Kind &) = delete;

    private:
        friend class NamedObject;
        QString file(const QString &key) const;

        const char *const m_folder;
        const uint32_t m_magic;
        const size_t m_blockSize;
        const long m_pollNs;
        std::mutex m_tableMutex;
        std::map<QString, NamedObject *> m_open;
    };

    // What one opening asks of an object.
    class Opening
    {
    public:
        virtual ~Opening() = default;
        // An object that exists already: false, with the last error set,
        // refuses it.
        virtual bool admit(const SharedHead *) { return true; }
        // A new incarnation, zeroed behind its head; under the file lock.
        virtual void initialise(SharedHead *) {}
        // This process's state of an object it maps now.
        virtual NamedObject *make() = 0;
        // The object behind the new handle; created: it came into being here.
        virtual ObjectHandle *wrap(NamedObject *object, bool created) = 0;
    };

    // A new handle to the named object, which is mapped once a process with
    // this process among its holders. Null with the last error set on
    // failure; else the last error is ERROR_ALREADY_EXISTS when Create found
    // the object, and ERROR_SUCCESS otherwise.
    static HANDLE open(Kind &kind, const QString &name, OpenMode mode, Opening &opening);
    // Gives back one share; the last one of the process leaves the holders.
    static void release(NamedObject *object);
    // How many processes hold the object (0 when it is gone); while any do,
    // `read` (when given) sees its block under the file lock.
    static int inspect(Kind &kind, const QString &name, const std::function<void(SharedHead *)> &read = {});

    const QString &key() const { return m_key; }
    int fd() const { return m_fd; }
    template <typename Block>
    Block *block() const
    {
        return reinterpret_cast<Block *>(m_head);
    }

protected:
    NamedObject() = default;
    virtual ~NamedObject();
    // On the watcher thread: a period passed without a change.
    virtual void idle() {}
    // No process holds the object any more; under the file lock.
    virtual void vanished() {}

private:
    NamedObject(const NamedObject &) = delete;
    NamedObject &operator=(const NamedObject &) = delete;
    static NamedObject *acquire(Kind &kind, const QString &name, OpenMode mode, Opening &opening, bool *created);
    static NamedObject *mapLocked(Kind &kind, const QString &key, int fd, OpenMode mode, Opening &opening,
                                  bool *created);
    // seen: the change counter when the object was mapped, so that a change
    // before the thread got going still wakes the waiters.
    void watch(uint32_t seen);

    Kind *m_kind = nullptr;
    QString m_key;
    int m_fd = -1;
    SharedHead *m_head = nullptr;
    int m_localRefs = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_watcher;
};

// The object behind a handle to an event or a mutex: the rights the handle
// was opened with, and its share of the named object (none when unnamed),
// given back when the handle closes.
class ObjectHandle : public Waitable
{
public:
    uint32_t access() const { return m_access; }

protected:
    ObjectHandle(NamedObject *named, uint32_t access) : m_named(named), m_access(access) {}
    ~ObjectHandle() override
    {
        if (m_named)
            NamedObject::release(m_named);
    }
    template <typename T>
    T *named() const
    {
        return static_cast<T *>(m_named);
    }

private:
    NamedObject *const m_named;
    const uint32_t m_access;
};

// The object behind a handle that holds `right`; null with the last error
// set otherwise.
template <typename T>
T *objectWithRight(HANDLE handle, uint32_t right)
{
    auto *object = objectAs<T>(handle);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!(object->access() & right)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return object;
}

} // namespace standin
