// Events, waits, security descriptors and module loading.
//
// Unnamed events live in this process. A named event is a small block in a
// shared file mapping below the objects folder: its state word and a change
// counter that other processes wait on with a futex, and the list of holder
// processes, so that the event is gone once the last holder closed it or
// died. Every wait of this process sleeps on one condition; a watcher thread
// per open named event wakes it when another process changes the event.
#include "standin/synch.h"

#include "standin/src/liveness.h"
#include "standin/machine.h"
#include "standin/src/wide.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPair>

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace standin {

namespace {

// Never destroyed: a thread may still wait on them when the process exits
// (destroying a waited-on condition variable blocks for ever).
std::mutex &g_waitMutex = *new std::mutex;
// Waits in this process share this condition and g_waitMutex, whatever they wait for. A wake-up
// does not say what changed, so each waiter checks its own objects again.
std::condition_variable &g_waitCond = *new std::condition_variable;

// ---- named event block -------------------------------------------------

constexpr uint32_t kEventMagic = 0x5a455631; // "ZEV1"
// The holder table has a fixed size because it lies in the mapped file; a further holder is
// refused.
constexpr int kMaxHolders = 64;
// Entries beyond this number are not stored.
constexpr int kMaxAces = 8;

// One mapping of the event by one process. The start time goes with the pid so that processAlive
// can tell the holder from a later process that was given the same number.
struct Holder
{
    int32_t pid;
    uint32_t count;
    uint64_t start;
};

struct Ace
{
    uint32_t mask;
    // Text ending in a zero byte, hence at most 59 characters.
    char sid[60];
};

// The layout of the mapped file, so processes that share an event must agree on it. A new file is
// filled with zeros and lacks the magic, which marks it as holding no event yet. The fields other
// than set and seq are changed under the file lock.
struct SharedEvent
{
    uint32_t magic;
    uint32_t manualReset;
    std::atomic<uint32_t> set;
    std::atomic<uint32_t> seq; // futex word: bumped on every change
    uint32_t holderCount;
    // Kept apart from aceCount: a list without entries grants nothing, whereas no list grants full
    // access.
    uint32_t hasAcl;
    uint32_t aceCount;
    uint32_t reserved;
    Holder holders[kMaxHolders];
    Ace aces[kMaxAces];
};
static_assert(std::atomic<uint32_t>::is_always_lock_free, "shared state word must be lock-free");

// The plain futex operations are used, not the process-private ones, because the word is shared
// between processes.
long futexCall(std::atomic<uint32_t> *word, int op, uint32_t value, const struct timespec *timeout)
{
    return ::syscall(SYS_futex, reinterpret_cast<uint32_t *>(word), op, value, timeout, nullptr, 0);
}

// The counter must change before the wake: a watcher that is just about to sleep then finds a
// value other than the one it expects and returns at once.
void bump(SharedEvent *block)
{
    block->seq.fetch_add(1);
    futexCall(&block->seq, FUTEX_WAKE, INT32_MAX, nullptr);
}

// Holds an exclusive lock on an event file, which keeps other processes out. Threads of this
// process that open events are ordered by g_namedMutex as well.
class FdLock
{
public:
    explicit FdLock(int fd) : m_fd(fd)
    {
        while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~FdLock() { ::flock(m_fd, LOCK_UN); }
    FdLock(const FdLock &) = delete;
    FdLock &operator=(const FdLock &) = delete;

private:
    int m_fd;
};

// Local\Foo and Foo name the same event. Other prefixes stay part of the name.
QString eventKey(const QString &name)
{
    QString n = name;
    if (n.startsWith(QLatin1String("Local\\"), Qt::CaseInsensitive))
        n = n.mid(6);
    return n;
}

// Hex digits make a valid file name out of names with backslashes or slashes: Ab becomes 4162.
QString eventFile(const QString &key)
{
    const QString dir = objectsPath() + QStringLiteral("/events");
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + QString::fromLatin1(key.toUtf8().toHex());
}

// Drops dead holders and closes the gaps in place; live never runs ahead of i, so no entry is
// overwritten before it is read. It writes to the shared block, and callers must hold the file
// lock.
int pruneHolders(SharedEvent *block)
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

// One per named event this process has open; shared by its handles.
class NamedEvent
{
public:
    QString key;
    int fd = -1;
    SharedEvent *block = nullptr;
    // Handles of this process on the event, guarded by g_namedMutex. The mapping and the watcher
    // go when it reaches 0.
    int localRefs = 0;
    std::atomic<bool> stop{false};
    std::thread watcher;

    // seen: the change counter when the event was opened, so that a change
    // before this thread got going still wakes the waiters.
    void watch(uint32_t seen)
    {
        while (!stop.load()) {
            // releaseNamed wakes the futex without changing the counter, so a wake that comes just
            // before the sleep is lost. The limit of one second makes the loop look at stop again.
            const struct timespec limit = {1, 0};
            // Returns at once if the counter no longer equals seen, so a change between two passes
            // is not missed.
            futexCall(&block->seq, FUTEX_WAIT, seen, &limit);
            const uint32_t now = block->seq.load();
            if (now != seen) {
                seen = now;
                notifyWaiters();
            }
        }
    }
};

// Guards the map and localRefs. It is held throughout acquireNamed, so two threads that open the
// same name end up sharing one mapping.
std::mutex g_namedMutex;
std::map<QString, NamedEvent *> &namedEvents()
{
    static std::map<QString, NamedEvent *> m;
    return m;
}

enum class OpenMode { Create, OpenOnly };

struct AclSpec
{
    bool present = false;
    QList<QPair<uint32_t, QString>> aces;
};

// Turns the generic full-access bit into the event's own rights, for requests and access list
// entries alike, so that the two can be compared bit by bit. Other bits pass unchanged.
uint32_t mapGeneric(uint32_t mask)
{
    if (mask & GENERIC_ALL)
        mask = (mask & ~GENERIC_ALL) | EVENT_ALL_ACCESS;
    return mask;
}

// Collects the rights of each entry that applies to this process: Everyone, Authenticated Users
// and, if elevated, Administrators. An entry for another SID, such as S-1-5-18, adds nothing, and
// an empty list gives 0.
uint32_t grantedAccess(const SharedEvent *block)
{
    if (!block->hasAcl)
        return EVENT_ALL_ACCESS;
    const bool admin = processElevated();
    uint32_t granted = 0;
    for (uint32_t i = 0; i < block->aceCount && i < uint32_t(kMaxAces); ++i) {
        const QString sid = QString::fromLatin1(block->aces[i].sid);
        const bool applies = sid == QLatin1String("S-1-1-0") || sid == QLatin1String("S-1-5-11")
                             || (admin && sid == QLatin1String("S-1-5-32-544"));
        if (applies)
            granted |= mapGeneric(block->aces[i].mask);
    }
    return granted;
}

// Maps the named event and registers this process as a holder. Returns
// null with the last error set on failure; *created tells whether the event
// came into being here.
NamedEvent *acquireNamed(const QString &name, OpenMode mode, bool manualReset, bool initialState,
                         const AclSpec &acl, uint32_t desired, bool *created, uint32_t *granted)
{
    const QString key = eventKey(name);
    std::lock_guard<std::mutex> guard(g_namedMutex);
    NamedEvent *ev = nullptr;
    auto it = namedEvents().find(key);
    if (it != namedEvents().end()) {
        ev = it->second;
        *created = false;
        const uint32_t g = grantedAccess(ev->block);
        // Refused if one requested bit is not granted. A caller that wants full access to an event
        // granting it just SYNCHRONIZE gets access denied.
        if (desired & ~g) {
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        *granted = desired;
        ++ev->localRefs;
        return ev;
    }
    const QByteArray path = QFile::encodeName(eventFile(key));
    // The file is created even for a plain open and is not deleted later. Whether the event exists
    // is decided by its magic and its live holders, not by the file.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    FdLock lock(fd);
    // Extends a new file with zeros and leaves one of the right size as it is. Without it,
    // touching the mapping of an empty file would raise SIGBUS.
    if (::ftruncate(fd, sizeof(SharedEvent)) != 0) {
        ::close(fd);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    void *mem = ::mmap(nullptr, sizeof(SharedEvent), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mem == MAP_FAILED) {
        ::close(fd);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto *block = static_cast<SharedEvent *>(mem);
    // A block whose holders have all died counts as no event, so a crash does not leave a stale
    // one behind.
    const bool exists = block->magic == kEventMagic && pruneHolders(block) > 0;
    if (!exists && mode == OpenMode::OpenOnly) {
        ::munmap(mem, sizeof(SharedEvent));
        ::close(fd);
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    if (exists) {
        // An existing event keeps its own reset mode, state and access list; what the caller
        // passed for them is ignored.
        const uint32_t g = grantedAccess(block);
        if (desired & ~g) {
            ::munmap(mem, sizeof(SharedEvent));
            ::close(fd);
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
    } else {
        // A fresh event; the change counter carries on so that watchers of a
        // former incarnation never see it go back.
        const uint32_t seq = block->magic == kEventMagic ? block->seq.load() : 0;
        std::memset(static_cast<void *>(block), 0, sizeof(SharedEvent));
        block->seq.store(seq);
        block->magic = kEventMagic;
        block->manualReset = manualReset ? 1 : 0;
        block->set.store(initialState ? 1 : 0);
        block->hasAcl = acl.present ? 1 : 0;
        for (const auto &ace : acl.aces) {
            if (block->aceCount >= uint32_t(kMaxAces))
                break;
            Ace &a = block->aces[block->aceCount++];
            a.mask = ace.first;
            // Leaves room for the closing zero, which the memset above has already put there.
            const QByteArray sid = ace.second.toLatin1().left(sizeof(a.sid) - 1);
            std::memcpy(a.sid, sid.constData(), size_t(sid.size()));
        }
    }
    if (block->holderCount >= uint32_t(kMaxHolders)) {
        ::munmap(mem, sizeof(SharedEvent));
        ::close(fd);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    block->holders[block->holderCount++] = Holder{int32_t(::getpid()), 1, ownStartTime()};
    *created = !exists;
    *granted = exists ? desired : EVENT_ALL_ACCESS;
    ev = new NamedEvent;
    ev->key = key;
    ev->fd = fd;
    ev->block = block;
    ev->localRefs = 1;
    // Read before the thread starts. If the watcher read it itself, a change made in between would
    // look like the starting value and wake nobody.
    const uint32_t seen = block->seq.load();
    ev->watcher = std::thread([ev, seen] { ev->watch(seen); });
    namedEvents()[key] = ev;
    return ev;
}

// Gives up one handle's share. The last one stops the watcher, removes this process from the
// holders and unmaps the block, in that order, since the watcher reads the mapping.
void releaseNamed(NamedEvent *ev)
{
    {
        std::lock_guard<std::mutex> guard(g_namedMutex);
        if (--ev->localRefs > 0)
            return;
        // Once the entry is gone, another thread may open the name anew with its own mapping and
        // holder entry. That is why just one entry with this pid is removed below.
        namedEvents().erase(ev->key);
    }
    ev->stop.store(true);
    futexCall(&ev->block->seq, FUTEX_WAKE, INT32_MAX, nullptr);
    // The watcher may be inside notifyWaiters, which takes g_waitMutex, so a caller must not hold
    // that mutex here.
    ev->watcher.join();
    {
        // This scope ends before the descriptor is closed, so the unlock still acts on the open
        // file.
        FdLock lock(ev->fd);
        SharedEvent *block = ev->block;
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
        // The second test catches the case where the entries left over belong to dead processes.
        if (out == 0 || pruneHolders(block) == 0) {
            // Gone with the last handle: a later creation starts afresh.
            block->set.store(0);
            bump(block);
        }
    }
    ::munmap(ev->block, sizeof(SharedEvent));
    ::close(ev->fd);
    delete ev;
}

// ---- event handles -----------------------------------------------------

class EventObject : public Waitable
{
public:
    // Unnamed event.
    EventObject(bool manual, bool initial) : m_manual(manual), m_set(initial), m_access(EVENT_ALL_ACCESS) {}
    // Takes over one reference that acquireNamed has counted; the destructor returns it.
    EventObject(NamedEvent *named, uint32_t access) : m_named(named), m_access(access) {}
    ~EventObject() override
    {
        if (m_named)
            releaseNamed(m_named);
    }

    // Looks at the state without changing it. Waiters call it with g_waitMutex held, which
    // protects m_set; a named event's state is an atomic in shared memory instead.
    bool signaledLocked() override
    {
        if (m_named)
            return m_named->block->set.load() != 0;
        return m_set;
    }
    // Takes the signal for one waiter and tells whether it got it. A manual-reset event stays set;
    // an auto-reset event is cleared.
    bool consumeLocked() override
    {
        if (m_named) {
            if (m_named->block->manualReset)
                return m_named->block->set.load() != 0;
            // Processes do not share g_waitMutex, so the exchange from 1 to 0 decides which of
            // them gets an auto-reset signal. The others see false and go on waiting.
            uint32_t expected = 1;
            return m_named->block->set.compare_exchange_strong(expected, 0);
        }
        if (!m_set)
            return false;
        if (!m_manual)
            m_set = false;
        return true;
    }
    // For a named event, the bump reaches the watchers in the other processes. Waiters in this
    // process are woken separately by SetEvent.
    void setState(bool on)
    {
        if (m_named) {
            m_named->block->set.store(on ? 1 : 0);
            bump(m_named->block);
            return;
        }
        std::lock_guard<std::mutex> lock(g_waitMutex);
        m_set = on;
    }
    uint32_t access() const { return m_access; }
    QString name() const { return m_named ? m_named->key : QString(); }

private:
    NamedEvent *m_named = nullptr;
    bool m_manual = false;
    bool m_set = false;
    // The rights checked when the handle is used: EVENT_MODIFY_STATE for setting and resetting,
    // SYNCHRONIZE for waiting.
    uint32_t m_access;
};

// ---- security descriptors ----------------------------------------------

struct SidHeader
{
    BYTE Revision;
    BYTE SubAuthorityCount;
    BYTE IdentifierAuthority[6];
};

struct AceHeader
{
    BYTE AceType;
    BYTE AceFlags;
    // Length of the whole entry with this header; aclOf and AddAccessAllowedAce step from entry to
    // entry by it.
    WORD AceSize;
};

constexpr WORD SE_DACL_PRESENT = 0x0004;

bool sidValid(const void *sid)
{
    if (!sid)
        return false;
    const auto *h = static_cast<const SidHeader *>(sid);
    return h->Revision == 1 && h->SubAuthorityCount <= 15;
}

DWORD sidLength(const void *sid)
{
    return DWORD(sizeof(SidHeader) + 4u * static_cast<const SidHeader *>(sid)->SubAuthorityCount);
}

// grantedAccess compares this text with fixed strings, so the form must match exactly. Authority 1
// with the single subauthority 0 gives S-1-1-0.
QString sidText(const void *sid)
{
    const auto *h = static_cast<const SidHeader *>(sid);
    quint64 authority = 0;
    for (int i = 0; i < 6; ++i)
        authority = (authority << 8) | h->IdentifierAuthority[i];
    QString text = QStringLiteral("S-1-%1").arg(authority);
    const BYTE *subs = static_cast<const BYTE *>(sid) + sizeof(SidHeader);
    for (int i = 0; i < h->SubAuthorityCount; ++i) {
        DWORD v;
        std::memcpy(&v, subs + 4 * i, 4);
        text += QStringLiteral("-%1").arg(v);
    }
    return text;
}

AclSpec aclOf(const SECURITY_ATTRIBUTES *attributes)
{
    AclSpec acl;
    if (!attributes || !attributes->lpSecurityDescriptor)
        return acl;
    const auto *sd = static_cast<const SECURITY_DESCRIPTOR *>(attributes->lpSecurityDescriptor);
    if (!(sd->Control & SE_DACL_PRESENT) || !sd->Dacl)
        return acl; // a null access list grants everybody everything
    acl.present = true;
    const BYTE *p = reinterpret_cast<const BYTE *>(sd->Dacl) + sizeof(ACL);
    const BYTE *end = reinterpret_cast<const BYTE *>(sd->Dacl) + sd->Dacl->AclSize;
    for (int i = 0; i < sd->Dacl->AceCount && p + sizeof(AceHeader) + 4 <= end; ++i) {
        AceHeader h;
        std::memcpy(&h, p, sizeof(h));
        // Stops at an entry that is too short or runs past the list; the entries read before it
        // are kept.
        if (h.AceSize < sizeof(AceHeader) + 4 || p + h.AceSize > end)
            break;
        DWORD mask;
        std::memcpy(&mask, p + sizeof(AceHeader), 4);
        const BYTE *sid = p + sizeof(AceHeader) + 4;
        if (h.AceType == 0 && sidValid(sid))
            acl.aces.append(qMakePair(uint32_t(mask), sidText(sid)));
        p += h.AceSize;
    }
    return acl;
}

// Common path of CreateEventW and CreateEventExW. An unnamed event needs no file and ignores the
// attributes and the requested rights. A named one is opened if it exists and created otherwise.
HANDLE createEvent(LPSECURITY_ATTRIBUTES attributes, bool manual, bool initial, LPCWSTR name,
                   uint32_t desired)
{
    const QString n = fromWide(name);
    if (n.isEmpty()) {
        SetLastError(ERROR_SUCCESS);
        return registerHandle(new EventObject(manual, initial));
    }
    const AclSpec acl = aclOf(attributes);
    bool created = false;
    uint32_t granted = 0;
    NamedEvent *ev = acquireNamed(n, OpenMode::Create, manual, initial, acl, mapGeneric(desired), &created,
                                  &granted);
    if (!ev)
        return nullptr;
    // Just the real creation is journaled, not a later opening of the same name.
    if (created) {
        QJsonArray aces;
        // Each entry is written as eight hex digits and the SID, for example 0x00000002:S-1-5-11.
        for (const auto &a : acl.aces)
            aces.append(QStringLiteral("0x%1:%2").arg(a.first, 8, 16, QLatin1Char('0')).arg(a.second));
        QJsonObject fields{{QStringLiteral("name"), n},
                           {QStringLiteral("manualReset"), manual},
                           {QStringLiteral("initial"), initial}};
        if (acl.present)
            fields.insert(QStringLiteral("acl"), aces);
        journal(QStringLiteral("event.create"), fields);
    }
    // The creator's handle has full access even if the new access list grants it less; a process
    // that opens the event gets what it asked for.
    HANDLE h = registerHandle(new EventObject(ev, granted));
    // Set last, so that the calls above cannot overwrite it. The caller gets a valid handle either
    // way and learns from ERROR_ALREADY_EXISTS that the event was there before.
    SetLastError(created ? DWORD(ERROR_SUCCESS) : DWORD(ERROR_ALREADY_EXISTS));
    return h;
}

// ---- built-in modules --------------------------------------------------

struct BuiltinModule
{
    QString name;
    QList<BuiltinFunction> functions;
};

std::mutex g_moduleMutex;
// Nodes of a map stay put: the module handle is the address of its entry.
std::map<QString, BuiltinModule> &builtinModules()
{
    static std::map<QString, BuiltinModule> m;
    return m;
}

// Reduces a path to the key used for modules: C:\Windows\WlanApi.DLL becomes wlanapi. A path that
// ends in a separator gives an empty name, which LoadLibraryW rejects.
QString moduleName(const QString &file)
{
    QString n = file.section(QLatin1Char('\\'), -1).section(QLatin1Char('/'), -1).toLower();
    if (n.endsWith(QLatin1String(".dll")))
        n.chop(4);
    return n;
}

// A library as Windows looks for it: in the running executable's folder
// first, then where the loader looks by default. A file found beside the
// program is the one taken, whether or not it loads.
void *openLibrary(const QString &name)
{
    const QString file = QStringLiteral("lib%1.so").arg(name);
    // Linux keeps the path of the running executable behind this link.
    const QString ownFolder = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).path();
    const QString beside = ownFolder + QLatin1Char('/') + file;
    if (QFileInfo::exists(beside))
        return ::dlopen(QFile::encodeName(beside).constData(), RTLD_NOW);
    return ::dlopen(QFile::encodeName(file).constData(), RTLD_NOW);
}

// The event behind a handle that may change its state; the error is set otherwise.
EventObject *modifiableEvent(HANDLE event)
{
    auto *e = objectAs<EventObject>(event);
    if (!e) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!(e->access() & EVENT_MODIFY_STATE)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return e;
}

// Finds out whether a handle is the address of a built-in entry. Null means that it came from
// dlopen, and GetProcAddress and FreeLibrary then pass it to the dynamic loader.
BuiltinModule *builtinOf(HMODULE module)
{
    std::lock_guard<std::mutex> lock(g_moduleMutex);
    for (auto &entry : builtinModules()) {
        if (reinterpret_cast<HMODULE>(&entry.second) == module)
            return &entry.second;
    }
    return nullptr;
}

} // namespace

// Call this after the change is visible, and without holding g_waitMutex. Taking the mutex keeps
// the notification from falling between a waiter's check and its sleep, where it would be lost.
void notifyWaiters()
{
    std::lock_guard<std::mutex> lock(g_waitMutex);
    g_waitCond.notify_all();
}

// The key is in lower case to match moduleName. Registering a name again replaces its functions
// but keeps the entry, so handles already given out stay valid.
bool registerBuiltinModule(const char *name, const BuiltinFunction *functions, int count)
{
    std::lock_guard<std::mutex> lock(g_moduleMutex);
    const QString key = QString::fromLatin1(name).toLower();
    BuiltinModule &m = builtinModules()[key];
    m.name = key;
    m.functions.clear();
    for (int i = 0; i < count; ++i)
        m.functions.append(functions[i]);
    return true;
}

// Returns the stored entries in the form that the journal uses. The result is empty if the event
// has no live holder, no access list or a list without entries.
QStringList namedEventAcl(const QString &name)
{
    QStringList out;
    QFile f(eventFile(eventKey(name)));
    // The exists test keeps QFile from creating the file. It is opened for writing because
    // pruneHolders changes the block.
    if (!f.exists() || !f.open(QIODevice::ReadWrite) || f.size() < qint64(sizeof(SharedEvent)))
        return out;
    // Declared after f and therefore destroyed first, so the unlock happens while the descriptor
    // is still open.
    FdLock lock(f.handle());
    void *mem = ::mmap(nullptr, sizeof(SharedEvent), PROT_READ | PROT_WRITE, MAP_SHARED, f.handle(), 0);
    if (mem == MAP_FAILED)
        return out;
    auto *block = static_cast<SharedEvent *>(mem);
    if (block->magic == kEventMagic && pruneHolders(block) > 0 && block->hasAcl) {
        for (uint32_t i = 0; i < block->aceCount && i < uint32_t(kMaxAces); ++i)
            out.append(QStringLiteral("0x%1:%2")
                           .arg(block->aces[i].mask, 8, 16, QLatin1Char('0'))
                           .arg(QString::fromLatin1(block->aces[i].sid)));
    }
    ::munmap(mem, sizeof(SharedEvent));
    return out;
}

// Counts the live entries after pruning. Handles that share one mapping count once, so the result
// is not the number of open handles.
int namedEventHolders(const QString &name)
{
    QFile f(eventFile(eventKey(name)));
    if (!f.exists() || !f.open(QIODevice::ReadWrite) || f.size() < qint64(sizeof(SharedEvent)))
        return 0;
    FdLock lock(f.handle());
    void *mem = ::mmap(nullptr, sizeof(SharedEvent), PROT_READ | PROT_WRITE, MAP_SHARED, f.handle(), 0);
    if (mem == MAP_FAILED)
        return 0;
    auto *block = static_cast<SharedEvent *>(mem);
    const int n = block->magic == kEventMagic ? pruneHolders(block) : 0;
    ::munmap(mem, sizeof(SharedEvent));
    return n;
}

} // namespace standin

using namespace standin;

extern "C" {

// Asks for full access, so opening an existing event this way fails if its access list grants
// less. CreateEventExW lets the caller ask for fewer rights.
HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                           LPCWSTR name)
{
    return createEvent(attributes, manualReset, initialState, name, EVENT_ALL_ACCESS);
}

HANDLE WINAPI CreateEventExW(LPSECURITY_ATTRIBUTES attributes, LPCWSTR name, DWORD flags,
                             DWORD desiredAccess)
{
    return createEvent(attributes, flags & CREATE_EVENT_MANUAL_RESET, flags & CREATE_EVENT_INITIAL_SET,
                       name, desiredAccess);
}

// Opens an existing event and never creates one; without a live holder the error is
// ERROR_FILE_NOT_FOUND. The reset mode and state passed below go unused for that reason.
HANDLE WINAPI OpenEventW(DWORD desiredAccess, BOOL, LPCWSTR name)
{
    const QString n = fromWide(name);
    if (n.isEmpty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    bool created = false;
    uint32_t granted = 0;
    NamedEvent *ev = acquireNamed(n, OpenMode::OpenOnly, false, false, AclSpec(), mapGeneric(desiredAccess),
                                  &created, &granted);
    if (!ev)
        return nullptr;
    SetLastError(ERROR_SUCCESS);
    return registerHandle(new EventObject(ev, granted));
}

// The state is stored first and the waiters are woken last, so a woken thread finds the event set.
// The local wake does not depend on the watcher thread.
BOOL WINAPI SetEvent(HANDLE event)
{
    EventObject *e = modifiableEvent(event);
    if (!e)
        return FALSE;
    e->setState(true);
    if (!e->name().isEmpty())
        journal(QStringLiteral("event.set"), QJsonObject{{QStringLiteral("name"), e->name()}});
    notifyWaiters();
    return TRUE;
}

// Wakes no local waiters, since clearing an event cannot complete a wait.
BOOL WINAPI ResetEvent(HANDLE event)
{
    EventObject *e = modifiableEvent(event);
    if (!e)
        return FALSE;
    e->setState(false);
    return TRUE;
}

// Checks the objects under g_waitMutex and sleeps on the shared condition until the wait is met or
// the time is up. Each wake-up leads to a full recheck, so wake-ups for other objects do no harm.
DWORD WINAPI WaitForMultipleObjects(DWORD count, const HANDLE *handles, BOOL waitAll,
                                    DWORD milliseconds)
{
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    Waitable *objects[MAXIMUM_WAIT_OBJECTS];
    for (DWORD i = 0; i < count; ++i) {
        objects[i] = objectAs<Waitable>(handles[i]);
        // Null for other kinds of objects, such as processes, to which the access check does not
        // apply.
        auto *e = dynamic_cast<EventObject *>(objects[i]);
        if (!objects[i] || (e && !(e->access() & SYNCHRONIZE))) {
            SetLastError(objects[i] ? ERROR_ACCESS_DENIED : ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
    }
    using Clock = std::chrono::steady_clock;
    const bool infinite = milliseconds == INFINITE;
    // Fixed once before the loop, so repeated wake-ups do not lengthen the wait. For an infinite
    // wait the value goes unused.
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(infinite ? 0 : scaledMs(milliseconds));
    std::unique_lock<std::mutex> lock(g_waitMutex);
    for (;;) {
        if (waitAll) {
            bool all = true;
            for (DWORD i = 0; i < count && all; ++i)
                all = objects[i]->signaledLocked();
            // Nothing is consumed until each object reports signaled, so an incomplete wait leaves
            // auto-reset events set.
            if (all) {
                // The value count stands for none. If objects 1 and 2 of three were abandoned, the
                // result is WAIT_ABANDONED_0 + 1, the first of them.
                DWORD abandoned = count;
                for (DWORD i = 0; i < count; ++i) {
                    objects[i]->consumeLocked();
                    if (objects[i]->tookAbandonedLocked() && abandoned == count)
                        abandoned = i;
                }
                return abandoned < count ? WAIT_ABANDONED_0 + abandoned : WAIT_OBJECT_0;
            }
        } else {
            for (DWORD i = 0; i < count; ++i) {
                // The lowest signaled index wins. If another process takes an auto-reset event
                // between the two calls, consumeLocked fails and the search moves on.
                if (objects[i]->signaledLocked() && objects[i]->consumeLocked())
                    return (objects[i]->tookAbandonedLocked() ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + i;
            }
        }
        if (infinite) {
            g_waitCond.wait(lock);
        } else {
            // Tested after the objects, so a timeout of 0 still checks them once.
            if (Clock::now() >= deadline)
                return WAIT_TIMEOUT;
            g_waitCond.wait_until(lock, deadline);
        }
    }
}

DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}

// Reads the outcome of a request from its OVERLAPPED: Internal holds the status and InternalHigh
// the byte count. The acquire loads make sure that what the completer wrote before the status is
// visible as well.
BOOL WINAPI GetOverlappedResult(HANDLE, LPOVERLAPPED overlapped, LPDWORD bytesTransferred, BOOL wait)
{
    if (!overlapped) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The request's completer writes the status before it sets the event.
    ULONG_PTR status = __atomic_load_n(&overlapped->Internal, __ATOMIC_ACQUIRE);
    if (status == ERROR_IO_PENDING) {
        // Without an event there is nothing to wait on, so the call reports the request as
        // incomplete even if wait is set.
        if (!wait || !overlapped->hEvent) {
            SetLastError(ERROR_IO_INCOMPLETE);
            return FALSE;
        }
        if (WaitForSingleObject(overlapped->hEvent, INFINITE) != WAIT_OBJECT_0)
            return FALSE;
        // Read again because the first value was taken while the request was pending.
        status = __atomic_load_n(&overlapped->Internal, __ATOMIC_ACQUIRE);
    }
    // The byte count is delivered for a failed request too.
    if (bytesTransferred)
        *bytesTransferred = DWORD(__atomic_load_n(&overlapped->InternalHigh, __ATOMIC_ACQUIRE));
    // The request's own status becomes the last error.
    if (status != ERROR_SUCCESS) {
        SetLastError(DWORD(status));
        return FALSE;
    }
    return TRUE;
}

// Fills the caller's buffer with one of four SIDs, whose texts are S-1-1-0, S-1-5-11, S-1-5-18 and
// S-1-5-32-544.
BOOL WINAPI CreateWellKnownSid(WELL_KNOWN_SID_TYPE type, PSID, PSID sid, DWORD *size)
{
    BYTE authority = 5;
    DWORD subs[2] = {0, 0};
    BYTE count = 1;
    switch (type) {
    case WinWorldSid:
        authority = 1;
        subs[0] = 0;
        break;
    case WinAuthenticatedUserSid:
        subs[0] = 11;
        break;
    case WinLocalSystemSid:
        subs[0] = 18;
        break;
    case WinBuiltinAdministratorsSid:
        subs[0] = 32;
        subs[1] = 544;
        count = 2;
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // 12 bytes with one subauthority, 16 with two.
    const DWORD needed = DWORD(sizeof(SidHeader) + 4u * count);
    if (!size || *size < needed || !sid) {
        if (size)
            *size = needed;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    SidHeader h = {1, count, {0, 0, 0, 0, 0, authority}};
    std::memcpy(sid, &h, sizeof(h));
    std::memcpy(static_cast<BYTE *>(sid) + sizeof(h), subs, 4u * count);
    *size = needed;
    return TRUE;
}

DWORD WINAPI GetLengthSid(PSID sid)
{
    return sidValid(sid) ? sidLength(sid) : 0;
}

// Makes an empty list in the caller's buffer. length is the whole buffer with the ACL header and
// limits what AddAccessAllowedAce can append.
BOOL WINAPI InitializeAcl(PACL acl, DWORD length, DWORD revision)
{
    if (!acl || length < sizeof(ACL) || length > 0xFFFF || revision != ACL_REVISION) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::memset(acl, 0, sizeof(ACL));
    acl->AclRevision = BYTE(revision);
    acl->AclSize = WORD(length);
    return TRUE;
}

BOOL WINAPI AddAccessAllowedAce(PACL acl, DWORD revision, DWORD accessMask, PSID sid)
{
    if (!acl || revision != ACL_REVISION || !sidValid(sid)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Find the end of the entries already there.
    BYTE *p = reinterpret_cast<BYTE *>(acl) + sizeof(ACL);
    BYTE *end = reinterpret_cast<BYTE *>(acl) + acl->AclSize;
    for (int i = 0; i < acl->AceCount; ++i) {
        AceHeader h;
        std::memcpy(&h, p, sizeof(h));
        p += h.AceSize;
    }
    const DWORD sidLen = sidLength(sid);
    const DWORD aceSize = DWORD(sizeof(AceHeader) + 4 + sidLen);
    // The list is left unchanged when the new entry does not fit.
    if (p + aceSize > end) {
        SetLastError(1344); // ERROR_ALLOTTED_SPACE_EXCEEDED
        return FALSE;
    }
    const AceHeader h = {0, 0, WORD(aceSize)};
    std::memcpy(p, &h, sizeof(h));
    std::memcpy(p + sizeof(h), &accessMask, 4);
    std::memcpy(p + sizeof(h) + 4, sid, sidLen);
    ++acl->AceCount;
    return TRUE;
}

BOOL WINAPI InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, DWORD revision)
{
    if (!descriptor || revision != SECURITY_DESCRIPTOR_REVISION) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::memset(descriptor, 0, sizeof(SECURITY_DESCRIPTOR));
    static_cast<SECURITY_DESCRIPTOR *>(descriptor)->Revision = BYTE(revision);
    return TRUE;
}

// The list must outlive the descriptor's use, as createEvent reads it through this pointer. Once a
// named event is created, its entries live in the shared block.
BOOL WINAPI SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, BOOL daclPresent, PACL dacl,
                                      BOOL)
{
    auto *sd = static_cast<SECURITY_DESCRIPTOR *>(descriptor);
    if (!sd || sd->Revision != SECURITY_DESCRIPTOR_REVISION) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (daclPresent) {
        sd->Control |= SE_DACL_PRESENT;
        sd->Dacl = dacl;
    } else {
        sd->Control &= WORD(~SE_DACL_PRESENT);
        sd->Dacl = nullptr;
    }
    return TRUE;
}

// Looks among the built-in modules first and asks the dynamic loader just for names that are not
// registered.
HMODULE WINAPI LoadLibraryW(LPCWSTR fileName)
{
    const QString file = fromWide(fileName);
    const QString name = moduleName(file);
    if (name.isEmpty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    BuiltinModule *builtin = nullptr;
    {
        // The lock covers the lookup alone. The pointer stays good afterwards because entries of
        // the map are not removed.
        std::lock_guard<std::mutex> lock(g_moduleMutex);
        auto it = builtinModules().find(name);
        if (it != builtinModules().end())
            builtin = &it->second;
    }
    HMODULE result = nullptr;
    if (builtin) {
        // The world can declare a built-in module missing; the load then fails and does not go on
        // to look for a library file.
        if (!World::get(QStringLiteral("modules.%1.missing").arg(name)).toBool())
            result = reinterpret_cast<HMODULE>(builtin);
    } else {
        result = reinterpret_cast<HMODULE>(openLibrary(name));
    }
    journal(QStringLiteral("module.load"),
            QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("ok"), result != nullptr}});
    // Set after the journal call, so that the call cannot disturb it.
    if (!result)
        SetLastError(ERROR_MOD_NOT_FOUND);
    return result;
}

// Searches a built-in module's table by exact, case-sensitive name, or asks dlsym for a real
// library.
FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName)
{
    if (!module || !procName) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (BuiltinModule *builtin = builtinOf(module)) {
        const QString proc = QString::fromLatin1(procName);
        // The world can list functions that a module lacks, which makes it look like a version
        // without them.
        const QJsonArray lacks = World::get(QStringLiteral("modules.%1.lacks").arg(builtin->name)).toArray();
        if (!lacks.contains(QJsonValue(proc))) {
            for (const BuiltinFunction &f : builtin->functions) {
                if (proc == QLatin1String(f.name))
                    return f.address;
            }
        }
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    void *sym = ::dlsym(reinterpret_cast<void *>(module), procName);
    if (!sym)
        SetLastError(ERROR_PROC_NOT_FOUND);
    return reinterpret_cast<FARPROC>(sym);
}

// Built-in modules are not counted, so freeing one does nothing and its handle stays usable.
BOOL WINAPI FreeLibrary(HMODULE module)
{
    if (!module) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (builtinOf(module))
        return TRUE;
    return ::dlclose(reinterpret_cast<void *>(module)) == 0 ? TRUE : FALSE;
}

} // extern "C"
