// IP Helper: the machine's adapters from the world, address-change
// notifications and the ARP table.
//
// World "adapters": wired adapters with their own addresses and gateways,
// and the address of the WLAN adapter, which gets the connected network's
// gateway once its DHCP delay has passed. Address changes are noticed by a
// watcher thread that compares what the adapters show now with what they
// showed when the notification was armed.
#include "standin/iphlpapi.h"

#include "standin/machine.h"
#include "standin/src/transitions.h"
#include "standin/src/worldwrite.h"
#include "standin/synch.h"
#include "standin/wlan_world.h"

#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>
#include <QtEndian>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>

namespace standin {

namespace {

const char *const kDefaultWlanAddress = "127.0.0.100";
const char *const kNone = "0.0.0.0";

// Both branches give six bytes. With seed 0xE000 the text is 02005A00e000, that is 02 00 5A 00 E0
// 00, and callers pass a different seed for each adapter so that made-up addresses differ.
QByteArray macBytes(const QString &text, int seed)
{
    unsigned char six[6];
    if (wlan::parseMac(text, six))
        return QByteArray(reinterpret_cast<const char *>(six), 6);
    // A stable made-up address, locally administered.
    return QByteArray::fromHex(QStringLiteral("02005A%1").arg(seed, 6, 16, QLatin1Char('0')).toLatin1());
}

// A start of zero or less means no start was recorded: the delay counts as over and no transition
// is noted. Otherwise the due time is noted even when it is past. Started at 1000 with a scaled
// delay of 500, this is false at 1499 and true at 1500.
bool delayPassed(qint64 since, qint64 delayMs, qint64 now)
{
    if (since <= 0)
        return true;
    const qint64 at = since + scaledMs(delayMs);
    TransitionWatch::note(at, now);
    return now >= at;
}

// Builds the list afresh from the document and the given time, wired and wireless apart, then
// joins them in the configured order. It keeps no state, so the same world and time give the same
// list.
QList<AdapterState> adaptersOf(const QJsonObject &world, qint64 now)
{
    const QJsonObject section = world.value(QStringLiteral("adapters")).toObject();
    QList<AdapterState> wired;
    const QJsonArray wiredList = section.value(QStringLiteral("wired")).toArray();
    for (int i = 0; i < wiredList.size(); ++i) {
        const QJsonObject o = wiredList.at(i).toObject();
        AdapterState a;
        const QJsonValue name = o.value(QStringLiteral("name"));
        // The address watcher polls this: the default only when it is used.
        a.name = name.isString() ? name.toString()
                                 : QStringLiteral("{5A0E%1-0000-4000-8000-00000000E000}").arg(i, 4, 10, QLatin1Char('0'));
        a.description = o.value(QStringLiteral("description")).toString(QStringLiteral("Ethernet Adapter"));
        a.mac = macBytes(o.value(QStringLiteral("mac")).toString(), 0xE000 + i);
        a.type = MIB_IF_TYPE_ETHERNET;
        a.address = QLatin1String(kNone);
        a.mask = QLatin1String(kNone);
        a.gateway = QLatin1String(kNone);
        const bool plugged = o.value(QStringLiteral("plugged")).toBool(true);
        const qint64 since = qint64(o.value(QStringLiteral("pluggedSince")).toDouble(0));
        if (plugged && delayPassed(since, qint64(o.value(QStringLiteral("dhcpDelayMs")).toDouble(0)), now)) {
            a.address = o.value(QStringLiteral("address")).toString(QLatin1String(kNone));
            a.mask = QStringLiteral("255.255.255.0");
            a.gateway = o.value(QStringLiteral("gateway")).toString(QLatin1String(kNone));
            a.leaseSince = since;
        }
        wired.append(a);
    }

    QList<AdapterState> wireless;
    const QJsonObject wlanCfg = section.value(QStringLiteral("wlan")).toObject();
    const wlan::Connection c = wlan::connection(world, now);
    const QList<wlan::Interface> ifs = wlan::interfaces(world);
    for (int i = 0; i < ifs.size(); ++i) {
        AdapterState a;
        a.name = ifs.at(i).guid.toString(QUuid::WithBraces).toUpper();
        a.description = ifs.at(i).description;
        a.mac = macBytes(wlanCfg.value(QStringLiteral("mac")).toString(), 0xA000 + i);
        a.type = IF_TYPE_IEEE80211;
        a.address = QLatin1String(kNone);
        a.mask = QLatin1String(kNone);
        a.gateway = QLatin1String(kNone);
        // The connection belongs to one interface, and the others keep 0.0.0.0. The delay is
        // tested last, so that only the connected interface notes a due time.
        if (c.connected && c.interfaceGuid == ifs.at(i).guid
            && delayPassed(c.since, qint64(wlanCfg.value(QStringLiteral("dhcpDelayMs")).toDouble(0)), now)) {
            a.address = wlanCfg.value(QStringLiteral("address")).toString(QLatin1String(kDefaultWlanAddress));
            a.mask = QStringLiteral("255.255.255.0");
            a.gateway = c.gateway.isEmpty() ? QLatin1String(kNone) : c.gateway;
            a.leaseSince = c.since;
        }
        wireless.append(a);
    }

    QList<AdapterState> all;
    if (section.value(QStringLiteral("order")).toString() == QLatin1String("wlan-first"))
        all = wireless + wired;
    else
        all = wired + wireless;
    // Indexes follow the final order, not the adapter: two wired and one WLAN adapter get 11, 12
    // and 13, but with wlan-first the WLAN adapter is 11.
    for (int i = 0; i < all.size(); ++i)
        all[i].index = DWORD(11 + i);
    return all;
}

// What the adapters show, as address-change notifications compare it.
QString adapterView(const QJsonObject &world, qint64 now)
{
    // Each adapter adds name=address/gateway@lease; to the text. Mask, MAC and description are
    // left out, so an edit to those alone is no address change.
    QString fp;
    // The lease time makes a drop and a new lease between two looks count.
    for (const AdapterState &a : adaptersOf(world, now))
        fp += a.name + QLatin1Char('=') + a.address + QLatin1Char('/') + a.gateway + QLatin1Char('@')
              + QString::number(a.leaseSince) + QLatin1Char(';');
    return fp;
}

// The count is kept in the world document itself, so it travels with the state it describes and a
// reader gets both from one read.
const char *const kChangesPath = "adapters.changes";

qint64 changesOf(const QJsonObject &world)
{
    return qint64(World::valueAt(world, QLatin1String(kChangesPath)).toDouble(0));
}

// Writers count every change of what the adapters show: one undone before
// a watcher looked again is still a change (a real machine notifies each).
void countAddressChange(const QJsonObject &before, QJsonObject &after)
{
    // One time serves both views. With two clock readings, a DHCP delay ending between them would
    // be counted as a change made by this write.
    const qint64 now = nowMs();
    // Counting goes on from the old document, whatever the new one holds. If the old one has 4 and
    // the new one lost the entry, 4 is put back, or 5 when the views differ.
    qint64 changes = changesOf(before);
    if (adapterView(before, now) != adapterView(after, now))
        ++changes;
    if (changes != changesOf(after))
        World::setValueAt(after, QLatin1String(kChangesPath), double(changes));
}
// Initialising this constant is what installs the hook; the value itself carries nothing else of
// use here.
const bool g_counted = setWorldWriteStamp(&countAddressChange);

// The view catches timed transitions, which no writer counts; the number after # catches changes
// undone between two looks. An address edited and then restored gives the same view, but a count
// two higher.
QString fingerprint(const QJsonObject &world, qint64 now)
{
    return adapterView(world, now) + QLatin1Char('#') + QString::number(changesOf(world));
}

QString currentFingerprint()
{
    return fingerprint(World::read(), nowMs());
}

void copyText(char *dst, size_t size, const QString &text)
{
    // One byte is kept back for the terminator: a 16-byte field takes at most 15 bytes of text.
    // The memset supplies that zero and clears what the field held before.
    const QByteArray b = text.toLocal8Bit().left(int(size) - 1);
    std::memset(dst, 0, size);
    std::memcpy(dst, b.constData(), size_t(b.size()));
}

// Each list gets a single entry, hence the null Next. Null strings are accepted and become empty
// text.
void fillAddr(IP_ADDR_STRING &s, const QString &address, const QString &mask)
{
    s.Next = nullptr;
    copyText(s.IpAddress.String, sizeof(s.IpAddress.String), address);
    copyText(s.IpMask.String, sizeof(s.IpMask.String), mask);
    s.Context = 0;
}

// ---- address-change notifications -----------------------------------------

class NotifyHandle : public KernelObject
{
};

// One armed request. The OVERLAPPED belongs to the caller and must stay alive until the request
// fires or is cancelled, since the watcher writes its result there.
struct Pending
{
    LPOVERLAPPED overlapped;
    // Taken from the structure when the request is armed, so a later change of its hEvent has no
    // effect on this request.
    HANDLE event;
    QString baseline;
    // The first look that began after the request was armed: an earlier one
    // may have read the world before the baseline did.
    quint64 firstLook;
};

std::mutex g_lookHookMutex;
std::function<void()> g_lookHook;

void runLookHook()
{
    // The hook is copied under the lock and called outside it, so a hook may itself call
    // setAddressLookHook() without blocking on the mutex.
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> lock(g_lookHookMutex);
        hook = g_lookHook;
    }
    if (hook)
        hook();
}

// Where the folder or the clock cannot be waited on, the watcher looks this
// often.
constexpr int kPollMs = 25;
// A write in place that is not closed yet is looked at after this long, so
// that a look rarely lands between its truncation and its bytes.
constexpr int kOpenWriteLagMs = 25;

// What wakes the watcher: the world file's folder changing, the next timed
// transition coming due, or a request of this process.
class Wakeups
{
public:
    Wakeups()
    {
        // All three descriptors are non-blocking because the readers below read until nothing is
        // left; a blocking one would hang the watcher on the last read.
        m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        m_timer = ::timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC | TFD_NONBLOCK);
        m_files = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        // The world is replaced by rename, or rewritten in place by tests.
        if (m_files >= 0
            && ::inotify_add_watch(m_files, QFile::encodeName(root()).constData(),
                                   IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE
                                       | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR)
                   < 0) {
            ::close(m_files);
            // With -1, poll() skips the entry and waitForLook() falls back to looking on the
            // clock. The folder is watched, not the file, since a watch on the file would stay
            // with the old one after a rename.
            m_files = -1;
        }
    }
    ~Wakeups()
    {
        for (int fd : {m_wake, m_timer, m_files})
            if (fd >= 0)
                ::close(fd);
    }
    Wakeups(const Wakeups &) = delete;
    Wakeups &operator=(const Wakeups &) = delete;

    void wake()
    {
        // The eventfd keeps its count until drained, so a wake sent before the watcher starts to
        // wait still ends that wait. A failed write is ignored: a full counter is readable
        // already.
        const uint64_t one = 1;
        if (m_wake >= 0 && ::write(m_wake, &one, sizeof one) < 0) {
        }
    }

    // Until the next look is due (watching: false, only until woken).
    void waitForLook(bool watching, qint64 dueAtMs)
    {
        // The largest value stands for no due time and disarms the timer, so one left over from
        // earlier looks cannot end an idle wait.
        armTimer(watching ? dueAtMs : std::numeric_limits<qint64>::max());
        using Clock = std::chrono::steady_clock;
        // Without the eventfd even an idle wait must poll, as no wake could reach it. Missing file
        // events or a missing timer matter only while requests are pending.
        const bool polling = m_wake < 0 || (watching && (m_files < 0 || m_timer < 0));
        // The deadline is a point in time, not a length, so going round the loop after a signal or
        // an unrelated file event does not extend it. The steady clock keeps it clear of clock
        // changes.
        Clock::time_point lookAt = polling ? Clock::now() + std::chrono::milliseconds(kPollMs) : Clock::time_point::max();
        for (;;) {
            int timeout = -1;
            if (lookAt != Clock::time_point::max()) {
                // Rounded up, so 0.4 ms left waits 1 ms and does not end early. A deadline already
                // past is raised to 0 below, because a negative timeout makes poll() wait forever.
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(lookAt - Clock::now()).count();
                timeout = int(std::max<qint64>(0, left));
            }
            // While idle the file descriptor is masked with -1. Its events stay queued and are
            // read in the next wait that watches.
            struct pollfd fds[3] = {{m_wake, POLLIN, 0}, {m_timer, POLLIN, 0}, {watching ? m_files : -1, POLLIN, 0}};
            const int n = ::poll(fds, 3, timeout);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return; // the lag of a write in place, or the fallback poll
            // Both are drained, whichever fired.
            const bool woken = drain(m_wake, fds[0]);
            const bool due = drain(m_timer, fds[1]);
            bool now = woken || due;
            if (fds[2].revents) {
                switch (readFileEvents()) {
                case FileEvent::None:
                    break;
                case FileEvent::Written:
                    now = true;
                    break;
                case FileEvent::Writing:
                    // Taking the minimum keeps the first deadline: writes at 0 and 20 ms give a
                    // look at 25 ms, not 45, so a steady writer cannot put it off. A close in
                    // between ends the wait at once.
                    lookAt = std::min(lookAt, Clock::now() + std::chrono::milliseconds(kOpenWriteLagMs));
                    break;
                }
            }
            if (now || !watching)
                return;
        }
    }

private:
    // The order matters: readFileEvents() combines events with std::max, so a later Writing never
    // lowers a Written.
    enum class FileEvent { None, Writing, Written };

    // Reading takes the 64-bit count away; left in place, it would make every following poll()
    // return at once. The result rests on revents, not on the read, so a cancelled timer also
    // counts as due.
    static bool drain(int fd, const struct pollfd &p)
    {
        if (!p.revents)
            return false;
        uint64_t count = 0;
        // A timer whose clock was set reads ECANCELED: the due time moved.
        while (::read(fd, &count, sizeof count) > 0) {
        }
        return true;
    }

    // Empties the queue and returns the strongest event seen, so the several events of one rewrite
    // lead to one look.
    FileEvent readFileEvents()
    {
        FileEvent seen = FileEvent::None;
        // The buffer is read through inotify_event pointers and needs that type's alignment.
        alignas(struct inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(m_files, buffer, sizeof buffer);
            if (n <= 0)
                return seen;
            for (ssize_t at = 0; at < n;) {
                const auto *e = reinterpret_cast<const struct inotify_event *>(buffer + at);
                // The position moves on before the event is judged, so the continue below cannot
                // loop on the same event. The name's length varies, so the step does too.
                at += ssize_t(sizeof(struct inotify_event) + e->len);
                // After an overflow, events are lost and the file may have changed, so a look is
                // due, but the watch stays. The other three mean that the watch no longer serves
                // this path.
                if (e->mask & (IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
                    if (e->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
                        // The folder went: look on the clock from now on.
                        ::close(m_files);
                        m_files = -1;
                    }
                    return FileEvent::Written;
                }
                // Other files in the folder are ignored, such as a new document written under
                // another name: only its rename to world.json counts.
                if (e->len == 0 || std::strcmp(e->name, "world.json") != 0)
                    continue;
                if (e->mask & IN_MODIFY)
                    seen = std::max(seen, FileEvent::Writing);
                else
                    seen = FileEvent::Written;
            }
        }
    }

    void armTimer(qint64 atMs)
    {
        if (m_timer < 0)
            return;
        // A zeroed it_value disarms a timerfd, which is what the largest value relies on.
        struct itimerspec due = {};
        if (atMs != std::numeric_limits<qint64>::max()) {
            // Milliseconds are split into seconds and nanoseconds: 1700000000123 becomes
            // 1700000000 s and 123000000 ns. A time already past fires at once.
            due.it_value.tv_sec = time_t(atMs / 1000);
            due.it_value.tv_nsec = long(atMs % 1000) * 1000000L;
        }
        // Due times are wall-clock stamps: the timer runs on the same clock
        // and is told when that clock is set.
        ::timerfd_settime(m_timer, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &due, nullptr);
    }

    int m_wake = -1;
    int m_timer = -1;
    int m_files = -1;
};

// Holds the pending requests and completes them from one thread, started by the first add(). Each
// round takes a look number, reads the fingerprint without the lock, completes the requests whose
// baseline differs, and waits for the next reason to look.
class AddrWatcher
{
public:
    AddrWatcher()
    {
        // The world's cache outlives this object when it is made first.
        World::read();
    }
    ~AddrWatcher()
    {
        {
            // The flag is set before the wake. The other way round, the thread could use up the
            // wake, find no quit flag and go back to sleep, and join() would not return.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
        }
        m_wakeups.wake();
        if (m_thread.joinable())
            m_thread.join();
    }

    void add(LPOVERLAPPED overlapped, const QString &baseline)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A look under way has number m_looks and may have read an older world. If look 7 is
        // running, the request gets 8: look 7 passes it over and the wake below brings on look 8.
        m_pending.append({overlapped, overlapped->hEvent, baseline, m_looks + 1});
        // Tested under the lock, so two first callers cannot both start a thread.
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
        m_wakeups.wake();
    }

    // True only if the request was still pending; one that has fired, or was never armed, gives
    // false. Either way the watcher does not touch the structure once this returns, because it
    // completes requests under the same mutex.
    bool cancel(LPOVERLAPPED overlapped)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (int i = 0; i < m_pending.size(); ++i) {
            if (m_pending.at(i).overlapped == overlapped) {
                m_pending.removeAt(i);
                __atomic_store_n(&overlapped->Internal, ULONG_PTR(ERROR_OPERATION_ABORTED), __ATOMIC_RELEASE);
                return true;
            }
        }
        return false;
    }

private:
    void run()
    {
        for (;;) {
            // Zero means that nothing is pending. Real looks start at 1, since the counter is
            // raised before it is taken.
            quint64 look = 0;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_quit)
                    return;
                if (!m_pending.isEmpty())
                    look = ++m_looks;
            }
            if (!look) {
                m_wakeups.waitForLook(false, 0);
                continue;
            }
            // Read outside the lock, so add() and cancel() need not wait for the world to be read.
            // Requests that arrive meanwhile are told apart by firstLook.
            const QString now = fingerprintNow();
            runLookHook();
            int fired = 0;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                // Runs backwards so that removeAt() shifts only entries already examined.
                for (int i = m_pending.size() - 1; i >= 0; --i) {
                    const Pending &p = m_pending.at(i);
                    if (p.firstLook > look || p.baseline == now)
                        continue;
                    // InternalHigh goes first, so whoever sees the final status in Internal also
                    // sees its value. The event comes after both: once it is set, the caller may
                    // discard the structure, as the blocking NotifyAddrChange() does with the one
                    // on its stack.
                    __atomic_store_n(&p.overlapped->InternalHigh, ULONG_PTR(0), __ATOMIC_RELEASE);
                    __atomic_store_n(&p.overlapped->Internal, ULONG_PTR(ERROR_SUCCESS), __ATOMIC_RELEASE);
                    SetEvent(p.event);
                    m_pending.removeAt(i);
                    ++fired;
                }
            }
            if (fired)
                journal(QStringLiteral("address.change"), QJsonObject{{QStringLiteral("fired"), fired}});
            // fingerprintNow() has just set this time, so the wait ends when the next DHCP delay
            // runs out even if nobody writes the world.
            m_wakeups.waitForLook(true, m_knownUntil);
        }
    }
    // The last fingerprint stands while the document is the same and no
    // timed transition it met has come (nor the clock gone back).
    QString fingerprintNow()
    {
        const QJsonObject world = World::read();
        const qint64 now = nowMs();
        // A print made at 1000 with a transition at 1500 serves at 1200, but is made again at
        // 1500, or at 900 after the clock was set back.
        if (m_known && world == m_knownWorld && now >= m_knownAt && now < m_knownUntil)
            return m_knownPrint;
        // Must exist before fingerprint() runs, since it gathers the due times that delayPassed()
        // notes on the way.
        TransitionWatch watch;
        m_knownPrint = fingerprint(world, now);
        m_knownWorld = world;
        m_knownAt = now;
        m_knownUntil = watch.earliest();
        m_known = true;
        return m_knownPrint;
    }

    // The watcher thread's own.
    bool m_known = false;
    QJsonObject m_knownWorld;
    QString m_knownPrint;
    qint64 m_knownAt = 0;
    qint64 m_knownUntil = 0;

    Wakeups m_wakeups;
    // Guards the pending list, the look counter, the quit flag and the starting of the thread. The
    // m_known members need no lock, as only run() reaches them.
    std::mutex m_mutex;
    QList<Pending> m_pending;
    quint64 m_looks = 0;
    bool m_quit = false;
    std::thread m_thread;
};

// Made on the first notify or cancel call, so a process that uses neither gets no descriptors and
// no thread.
AddrWatcher &addrWatcher()
{
    static AddrWatcher w;
    return w;
}

HANDLE notifyHandle()
{
    // One handle for every request of the process; callers never close it.
    static HANDLE h = registerHandle(new NotifyHandle);
    return h;
}

// ---- module registration ---------------------------------------------------

const BuiltinFunction kFunctions[] = {
    {"GetAdaptersInfo", reinterpret_cast<FARPROC>(&GetAdaptersInfo)},
    {"NotifyAddrChange", reinterpret_cast<FARPROC>(&NotifyAddrChange)},
    {"CancelIPChangeNotify", reinterpret_cast<FARPROC>(&CancelIPChangeNotify)},
    {"GetIpNetTable", reinterpret_cast<FARPROC>(&GetIpNetTable)},
};
const bool g_registered = registerBuiltinModule("iphlpapi", kFunctions, int(sizeof(kFunctions) / sizeof(kFunctions[0])));

// ---- standin-ctl -----------------------------------------------------------

int ctlCable(const QStringList &args, QTextStream &out)
{
    if (args.isEmpty() || (args.at(0) != QLatin1String("plug") && args.at(0) != QLatin1String("unplug"))) {
        out << "usage: cable plug|unplug [INDEX]\n";
        return 2;
    }
    const bool plug = args.at(0) == QLatin1String("plug");
    const int index = args.value(1, QStringLiteral("0")).toInt();
    const bool ok = World::update([&](QJsonObject &doc) {
        QJsonArray wired = World::valueAt(doc, QStringLiteral("adapters.wired")).toArray();
        // Gaps are filled with empty objects, which adaptersOf() shows as plugged adapters with
        // default names. With one wired adapter, index 2 therefore creates both 1 and 2.
        while (wired.size() <= index)
            wired.append(QJsonObject());
        QJsonObject a = wired.at(index).toObject();
        a.insert(QStringLiteral("plugged"), plug);
        // The DHCP delay runs from this stamp. Plugging in again also gives the lease a new start,
        // so the view differs even when the address comes back the same.
        a.insert(QStringLiteral("pluggedSince"), double(nowMs()));
        // JSON values are copies: the changed object goes back into the array, and the array into
        // the document.
        wired[index] = a;
        World::setValueAt(doc, QStringLiteral("adapters.wired"), wired);
    });
    journal(QStringLiteral("cable"), QJsonObject{{QStringLiteral("index"), index}, {QStringLiteral("plugged"), plug}});
    return ok ? 0 : 1;
}

int ctlAdapters(const QStringList &, QTextStream &out)
{
    for (const AdapterState &a : currentAdapters())
        out << a.index << "\t" << a.name << "\t" << a.description << "\t" << a.address << "\tgw " << a.gateway
            << "\n";
    return 0;
}

const bool g_ctl = registerCtlCommand({QStringLiteral("cable"), QStringLiteral("plug|unplug [INDEX]   plug or pull the cable of wired adapter INDEX (default 0)"), ctlCable})
                   && registerCtlCommand({QStringLiteral("adapters"), QStringLiteral("                     list the adapters as the machine shows them now"), ctlAdapters});

} // namespace

// An empty function removes the hook. A look that has already copied the old one may still call it
// after this returns.
void setAddressLookHook(std::function<void()> hook)
{
    std::lock_guard<std::mutex> lock(g_lookHookMutex);
    g_lookHook = std::move(hook);
}

// Reads world and clock anew on each call, so an adapter's address appears here once its delay is
// over, with no write needed. The casts only mark the constants as used.
QList<AdapterState> currentAdapters()
{
    (void)g_registered;
    (void)g_ctl;
    (void)g_counted;
    return adaptersOf(World::read(), nowMs());
}

} // namespace standin

using namespace standin;

extern "C" {

DWORD WINAPI GetAdaptersInfo(PIP_ADAPTER_INFO adapterInfo, ULONG *outBufLen)
{
    if (!outBufLen)
        return ERROR_INVALID_PARAMETER;
    const QList<AdapterState> adapters = currentAdapters();
    if (adapters.isEmpty())
        return ERROR_NO_DATA;
    // Callers ask twice: first with no buffer or a small one to learn the size, then with enough
    // room. The world is read each time, so an adapter added in between makes the second call ask
    // for more.
    const ULONG needed = ULONG(adapters.size() * sizeof(IP_ADAPTER_INFO));
    if (!adapterInfo || *outBufLen < needed) {
        *outBufLen = needed;
        return ERROR_BUFFER_OVERFLOW;
    }
    std::memset(adapterInfo, 0, needed);
    for (int i = 0; i < adapters.size(); ++i) {
        const AdapterState &a = adapters.at(i);
        IP_ADAPTER_INFO &info = adapterInfo[i];
        // The entries lie side by side in the caller's buffer and are also chained; the last one
        // ends the chain with null.
        info.Next = i + 1 < adapters.size() ? &adapterInfo[i + 1] : nullptr;
        info.ComboIndex = a.index;
        copyText(info.AdapterName, sizeof(info.AdapterName), a.name);
        copyText(info.Description, sizeof(info.Description), a.description);
        info.AddressLength = UINT(qMin<int>(a.mac.size(), MAX_ADAPTER_ADDRESS_LENGTH));
        std::memcpy(info.Address, a.mac.constData(), info.AddressLength);
        info.Index = a.index;
        info.Type = a.type;
        info.DhcpEnabled = 1;
        info.CurrentIpAddress = nullptr;
        fillAddr(info.IpAddressList, a.address, a.mask);
        fillAddr(info.GatewayList, a.gateway, QLatin1String(kNone));
        fillAddr(info.DhcpServer, a.gateway, QLatin1String(kNone));
        fillAddr(info.PrimaryWinsServer, QString(), QString());
        fillAddr(info.SecondaryWinsServer, QString(), QString());
        // Stamps are in milliseconds, these fields in seconds, and a lease lasts one day:
        // 1700000000123 gives 1700000000 and 1700086400. Without a lease both stay 0 from the
        // memset.
        if (a.leaseSince > 0) {
            info.LeaseObtained = a.leaseSince / 1000;
            info.LeaseExpires = info.LeaseObtained + 86400;
        }
    }
    *outBufLen = needed;
    return ERROR_SUCCESS;
}

DWORD WINAPI NotifyAddrChange(HANDLE *handle, LPOVERLAPPED overlapped)
{
    // Taken before anything else, so a change that comes while the request is being armed differs
    // from it and fires at the first look.
    const QString baseline = currentFingerprint();
    if (!overlapped) {
        // The blocking form returns at the next change.
        OVERLAPPED own = {};
        // A manual-reset event stays set, so a change that fires before the wait below begins is
        // not missed.
        own.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!own.hEvent)
            return GetLastError();
        addrWatcher().add(&own, baseline);
        WaitForSingleObject(own.hEvent, INFINITE);
        CloseHandle(own.hEvent);
        return ERROR_SUCCESS;
    }
    if (!handle || !overlapped->hEvent)
        return ERROR_INVALID_PARAMETER;
    *handle = notifyHandle();
    // Stored before add(), because the watcher may complete the request at once and a later store
    // would overwrite its result with pending.
    __atomic_store_n(&overlapped->Internal, ULONG_PTR(ERROR_IO_PENDING), __ATOMIC_RELEASE);
    addrWatcher().add(overlapped, baseline);
    return ERROR_IO_PENDING;
}

BOOL WINAPI CancelIPChangeNotify(LPOVERLAPPED overlapped)
{
    if (!overlapped)
        return FALSE;
    return addrWatcher().cancel(overlapped) ? TRUE : FALSE;
}

DWORD WINAPI GetIpNetTable(PMIB_IPNETTABLE table, ULONG *size, BOOL)
{
    if (!size)
        return ERROR_INVALID_PARAMETER;
    // World "arp": [{"address": "127.0.0.2", "mac": "A0B1C2D3E4F5"}].
    const QJsonArray arp = World::get(QStringLiteral("arp")).toArray();
    QList<MIB_IPNETROW> rows;
    for (const QJsonValue &v : arp) {
        const QJsonObject o = v.toObject();
        MIB_IPNETROW row;
        std::memset(&row, 0, sizeof(row));
        unsigned char six[6];
        // An entry whose MAC does not parse is left out before the size is worked out, so it takes
        // no room in the table.
        if (!wlan::parseMac(o.value(QStringLiteral("mac")).toString(), six))
            continue;
        // The same number that adaptersOf() gives to the first adapter in the list.
        row.dwIndex = 11;
        row.dwPhysAddrLen = 6;
        std::memcpy(row.bPhysAddr, six, 6);
        row.dwAddr = qToBigEndian(QHostAddress(o.value(QStringLiteral("address")).toString()).toIPv4Address());
        row.dwType = 3; // dynamic
        rows.append(row);
    }
    std::sort(rows.begin(), rows.end(),
              [](const MIB_IPNETROW &a, const MIB_IPNETROW &b) { return qFromBigEndian(a.dwAddr) < qFromBigEndian(b.dwAddr); });
    // Room for at least one row is asked for, so the declared structure fits even when there are
    // no entries.
    const ULONG needed = ULONG(sizeof(DWORD) + qMax<int>(1, rows.size()) * sizeof(MIB_IPNETROW));
    if (!table || *size < needed) {
        *size = needed;
        return ERROR_INSUFFICIENT_BUFFER;
    }
    table->dwNumEntries = DWORD(rows.size());
    // The rows run on past the declared one-element array.
    BYTE *out = reinterpret_cast<BYTE *>(table) + offsetof(MIB_IPNETTABLE, table);
    for (int i = 0; i < rows.size(); ++i)
        std::memcpy(out + size_t(i) * sizeof(MIB_IPNETROW), &rows.at(i), sizeof(MIB_IPNETROW));
    // An empty table still has to pass the size check; the caller then gets a count of 0 along
    // with ERROR_NO_DATA.
    return rows.isEmpty() ? DWORD(ERROR_NO_DATA) : DWORD(ERROR_SUCCESS);
}

} // extern "C"
