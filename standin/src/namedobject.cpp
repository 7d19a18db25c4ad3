/*
 * Opens, shares and closes kernel objects whose state lives in locked, memory-mapped files. An
 * open looks in the kind's table under its mutex and, when the object is not mapped yet, maps the
 * file and joins the holder list under the file lock; the locks are taken in that order. A watcher
 * thread per mapping sleeps on the change counter and passes changes on to this process's waiters.
 * The last local release takes the object out of the table, stops the watcher, leaves the holder
 * list and only then unmaps.
 */
#include "standin/src/namedobject.h"

#include "standin/src/liveness.h"
#include "standin/machine.h"
#include "standin/synch.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace standin {

namespace {

// The plain futex operations are used, not the private ones, because the word lies in a mapping
// shared between processes.
long futexCall(std::atomic<uint32_t> *word, int op, uint32_t value, const struct timespec *timeout)
{
    return ::syscall(SYS_futex, reinterpret_cast<uint32_t *>(word), op, value, timeout, nullptr, 0);
}

// Moves the live entries to the front in place, so it needs the file lock: with A live, B dead and
// C live, the list becomes A, C and the result is 2. The count read from the file is capped at the
// array size.
int pruneHolders(SharedHead *head)
{
    int live = 0;
    for (uint32_t i = 0; i < head->holderCount && i < uint32_t(kMaxHolders); ++i) {
        const Holder h = head->holders[i];
        if (h.count > 0 && processAlive(h.pid, h.start))
            head->holders[live++] = h;
    }
    head->holderCount = uint32_t(live);
    return live;
}

// "local\Foo" and "Foo" give the same key. Other prefixes stay part of the key, and the rest of
// the name stays case-sensitive.
QString keyOf(const QString &name)
{
    QString n = name;
    if (n.startsWith(QLatin1String("Local\\"), Qt::CaseInsensitive))
        n = n.mid(6);
    return n;
}

} // namespace

FileLock::FileLock(int fd) : m_fd(fd)
{
    // A signal can interrupt the wait for the lock, so EINTR tries again.
    while (m_fd >= 0 && ::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
    }
}

FileLock::~FileLock()
{
    if (m_fd >= 0)
        ::flock(m_fd, LOCK_UN);
}

void announceChange(SharedHead *head)
{
    // The bump must come before the wake: a watcher not yet asleep then finds a value other than
    // the one it expects, and its wait returns at once.
    head->seq.fetch_add(1);
    futexCall(&head->seq, FUTEX_WAKE, INT32_MAX, nullptr);
}

NamedObject::Kind::Kind(const char *folder, uint32_t magic, size_t blockSize, long pollNs)
    : m_folder(folder), m_magic(magic), m_blockSize(blockSize), m_pollNs(pollNs)
{
}

QString NamedObject::Kind::file(const QString &key) const
{
    const QString dir = objectsPath() + QLatin1Char('/') + QLatin1String(m_folder);
    QDir().mkpath(dir);
    // Hex makes a valid file name out of characters such as a slash: "A/b" becomes "412f62".
    return dir + QLatin1Char('/') + QString::fromLatin1(key.toUtf8().toHex());
}

NamedObject::~NamedObject() = default;

HANDLE NamedObject::open(Kind &kind, const QString &name, OpenMode mode, Opening &opening)
{
    if (name.isEmpty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    bool created = false;
    NamedObject *object = acquire(kind, name, mode, opening, &created);
    if (!object)
        return nullptr;
    HANDLE h = registerHandle(opening.wrap(object, created));
    // Set last, so that no call made on the way leaves its own error code behind.
    SetLastError(!created && mode == OpenMode::Create ? DWORD(ERROR_ALREADY_EXISTS) : DWORD(ERROR_SUCCESS));
    return h;
}

NamedObject *NamedObject::acquire(Kind &kind, const QString &name, OpenMode mode, Opening &opening, bool *created)
{
    const QString key = keyOf(name);
    // Held until the new object is in the table, so two threads opening the same name cannot both
    // map it.
    std::lock_guard<std::mutex> table(kind.m_tableMutex);
    auto it = kind.m_open.find(key);
    if (it != kind.m_open.end()) {
        *created = false;
        if (!opening.admit(it->second->m_head))
            return nullptr;
        ++it->second->m_localRefs;
        return it->second;
    }
    const int fd = ::open(QFile::encodeName(kind.file(key)).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    NamedObject *object = nullptr;
    {
        FileLock lock(fd);
        object = mapLocked(kind, key, fd, mode, opening, created);
    }
    // Closed only once unlocked: the number may go to another file at once.
    if (!object)
        ::close(fd);
    return object;
}

NamedObject *NamedObject::mapLocked(Kind &kind, const QString &key, int fd, OpenMode mode, Opening &opening,
                                    bool *created)
{
    const size_t size = kind.m_blockSize;
    void *mem = nullptr;
    // A new file grows to the block size filled with zeros; one that already has this size keeps
    // its content.
    if (::ftruncate(fd, off_t(size)) != 0
        || (mem = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)) == MAP_FAILED) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto *head = static_cast<SharedHead *>(mem);
    auto refuse = [&](DWORD error) -> NamedObject * {
        ::munmap(mem, size);
        if (error != ERROR_SUCCESS)
            SetLastError(error);
        return nullptr;
    };
    // A file left by processes that all ended has the right magic but no live holder, so it counts
    // as absent and is set up afresh below.
    const bool exists = head->magic == kind.m_magic && pruneHolders(head) > 0;
    if (!exists && mode == OpenMode::OpenOnly)
        return refuse(ERROR_FILE_NOT_FOUND);
    if (exists && !opening.admit(head))
        return refuse(ERROR_SUCCESS); // the opening said why
    if (!exists) {
        // The change counter carries on so that watchers of a former
        // incarnation never see it go back.
        const uint32_t seq = head->magic == kind.m_magic ? head->seq.load() : 0;
        std::memset(mem, 0, size);
        head->seq.store(seq);
        head->magic = kind.m_magic;
        opening.initialise(head);
    }
    if (head->holderCount >= uint32_t(kMaxHolders))
        return refuse(ERROR_NOT_ENOUGH_MEMORY);
    // The start time tells this process from a later one that gets the same pid.
    head->holders[head->holderCount++] = Holder{int32_t(::getpid()), 1, ownStartTime()};
    *created = !exists;
    NamedObject *object = opening.make();
    object->m_kind = &kind;
    object->m_key = key;
    object->m_fd = fd;
    object->m_head = head;
    object->m_localRefs = 1;
    const uint32_t seen = head->seq.load();
    // Started only after the fields above are set, since the thread reads the kind and the head.
    object->m_watcher = std::thread([object, seen] { object->watch(seen); });
    kind.m_open[key] = object;
    return object;
}

void NamedObject::release(NamedObject *object)
{
    {
        std::lock_guard<std::mutex> table(object->m_kind->m_tableMutex);
        if (--object->m_localRefs > 0)
            return;
        object->m_kind->m_open.erase(object->m_key);
    }
    // A bump, not a bare wake: the watcher may be between its look at the
    // stop flag and its sleep. Leaving the holders is a change anyway.
    object->m_stop.store(true);
    announceChange(object->m_head);
    // The watcher reads the mapping, so it must have ended before the unmapping below.
    object->m_watcher.join();
    {
        FileLock lock(object->m_fd);
        SharedHead *head = object->m_head;
        const int pid = int(::getpid());
        bool removed = false;
        uint32_t out = 0;
        for (uint32_t i = 0; i < head->holderCount && i < uint32_t(kMaxHolders); ++i) {
            if (!removed && head->holders[i].pid == pid) {
                removed = true; // one entry per mapping of this process
                continue;
            }
            head->holders[out++] = head->holders[i];
        }
        head->holderCount = out;
        if (out == 0 || pruneHolders(head) == 0)
            object->vanished();
    }
    ::munmap(object->m_head, object->m_kind->m_blockSize);
    ::close(object->m_fd);
    delete object;
}

// Takes no share and starts no watcher. The check for the file comes first because opening for
// read and write would create it.
int NamedObject::inspect(Kind &kind, const QString &name, const std::function<void(SharedHead *)> &read)
{
    QFile f(kind.file(keyOf(name)));
    if (!f.exists() || !f.open(QIODevice::ReadWrite) || f.size() < qint64(kind.m_blockSize))
        return 0;
    FileLock lock(f.handle());
    void *mem = ::mmap(nullptr, kind.m_blockSize, PROT_READ | PROT_WRITE, MAP_SHARED, f.handle(), 0);
    if (mem == MAP_FAILED)
        return 0;
    auto *head = static_cast<SharedHead *>(mem);
    const int live = head->magic == kind.m_magic ? pruneHolders(head) : 0;
    if (live > 0 && read)
        read(head);
    ::munmap(mem, kind.m_blockSize);
    return live;
}

void NamedObject::watch(uint32_t seen)
{
    const struct timespec limit = {time_t(m_kind->m_pollNs / 1000000000L), m_kind->m_pollNs % 1000000000L};
    while (!m_stop.load()) {
        // The result is ignored: whether woken, timed out or interrupted, the counter alone
        // decides. Several bumps between two looks lead to one notification, and idle() can also
        // run before a full period has passed.
        futexCall(&m_head->seq, FUTEX_WAIT, seen, m_kind->m_pollNs > 0 ? &limit : nullptr);
        const uint32_t now = m_head->seq.load();
        if (now != seen) {
            seen = now;
            notifyWaiters();
            continue;
        }
        idle();
    }
}

} // namespace standin
