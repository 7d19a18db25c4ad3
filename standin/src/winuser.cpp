// Top-level windows across the processes of the machine: the registry of
// windows and their properties, posted messages, the foreground request and
// the power broadcast.
//
// Registry: one file per window, "<pid>-<winId>.json" below the objects
// folder, written by the owning process when its native window is created
// and removed when it is destroyed (a dead process's files are swept by the
// readers). Messages: each GUI process reads datagrams on a socket in the
// abstract namespace named after the root and its pid, on a thread of its
// own, and delivers them on the GUI thread as a platform plugin hands a
// native message to a window (QWindowSystemInterface::handleNativeEvent).
#include "standin/winuser.h"

#include "standin/src/liveness.h"
#include "standin/machine.h"
#include "standin/synch.h"
#include "standin/src/wide.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QPlatformSurfaceEvent>
#include <QPointer>
#include <QTextStream>
#include <QThread>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>

namespace standin {

namespace {

// A datagram is accepted only if it starts with this value and has the size of a Wire;
// readMessages drops the rest without stopping.
constexpr uint32_t kWireMagic = 0x5a4d5347; // "ZMSG"
// deliver singles out KindForeground and treats other kinds as a posted message, so a new kind
// needs its own branch there.
enum : uint32_t { KindMessage = 1, KindForeground = 2 };

// One datagram, sent as raw memory: 4+4+8+4+4+8+8 = 40 bytes with no padding. Sender and receiver
// must agree on this layout, so a changed field changes what every process of the machine has to
// be built with.
struct Wire
{
    uint32_t magic;
    uint32_t kind;
    uint64_t winId;
    uint32_t message;
    int32_t sender;
    uint64_t wParam;
    int64_t lParam;
};

// A window handle taken apart: the owning process and the window's id within that process.
struct Target
{
    int pid = 0;
    quint64 winId = 0;
};

// Splits a handle into the pid in the upper 32 bits and the window id in the lower 32. For example
// 0x123400000007 gives pid 0x1234 (4660) and winId 7.
Target targetOf(HWND hwnd)
{
    const quint64 v = quint64(reinterpret_cast<quintptr>(hwnd));
    Target t;
    t.pid = int(v >> 32);
    t.winId = v & 0xffffffffu;
    // A bare QWindow::winId() cast to HWND has an empty upper half. It is taken as a window of the
    // calling process, which also makes the handle that deliver puts into a MSG usable here.
    if (t.pid == 0)
        t.pid = int(::getpid());
    return t;
}

// The inverse of targetOf: pid 4660 and winId 7 become 0x123400000007. The mask keeps bits of a
// large winId from running into the pid, and the packing needs 64-bit pointers.
HWND hwndOf(int pid, quint64 winId)
{
    return reinterpret_cast<HWND>(quintptr((quint64(uint32_t(pid)) << 32) | (winId & 0xffffffffu)));
}

// Creates the directory on every call, which does nothing if it exists, so readers and writers
// need no setup step.
QString registryDir()
{
    const QString dir = objectsPath() + QStringLiteral("/windows");
    QDir().mkpath(dir);
    return dir;
}

// The pid is part of the name because a winId is unique only within its process.
QString entryPath(int pid, quint64 winId)
{
    return registryDir() + QStringLiteral("/%1-%2.json").arg(pid).arg(winId);
}

QByteArray socketName(int pid)
{
    // Abstract namespace: no file, gone with the process.
    QByteArray name("zavmo-msg-");
    // Sender and receiver both compute the name, so a process with a different root tag cannot be
    // reached even if its pid is known.
    name += rootTag().toLatin1();
    name += '-';
    name += QByteArray::number(pid);
    return name;
}

// Fills in an abstract socket address and its exact length. Returns false if the name does not
// fit, in which case addr and len must not be used.
bool socketAddress(int pid, sockaddr_un *addr, socklen_t *len)
{
    std::memset(addr, 0, sizeof(*addr));
    addr->sun_family = AF_UNIX;
    const QByteArray name = socketName(pid);
    // The extra byte is the leading zero that marks an abstract name. With the 108-byte sun_path
    // of Linux, a name of 107 bytes still fits and one of 108 does not.
    if (size_t(name.size()) + 1 > sizeof(addr->sun_path))
        return false;
    // Byte 0 stays zero from the memset. The length must then end with the last character, because
    // in the abstract namespace trailing zero bytes would count as part of the name and give
    // another address.
    std::memcpy(addr->sun_path + 1, name.constData(), size_t(name.size()));
    *len = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(name.size()));
    return true;
}

// Sends one datagram from a socket opened for this call. True means that the datagram entered the
// receiver's queue, not that a window has handled it.
bool sendWire(int pid, const Wire &wire)
{
    sockaddr_un addr;
    socklen_t len = 0;
    if (!socketAddress(pid, &addr, &len))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // Without MSG_DONTWAIT a full queue at the receiver would block the caller. As it is, a full
    // queue and a name nobody has bound both fail at once.
    const ssize_t n = ::sendto(fd, &wire, sizeof(wire), MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&addr), len);
    ::close(fd);
    return n == ssize_t(sizeof(wire));
}

// Gives an empty object for a missing file, for text that does not parse and for JSON that is not
// an object, so callers need just one isEmpty() test.
QJsonObject readEntry(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QJsonObject();
    return QJsonDocument::fromJson(f.readAll()).object();
}

// Writes beside the target and renames over it, so a reader in another process sees the old entry
// or the new one but no half-written file. If the temporary file cannot be opened, the old entry
// stays. The temporary name is fixed per window, so calls for the same window must not overlap;
// publishLocked's caller ensures that by holding g_localMutex.
void writeEntry(const QString &path, const QJsonObject &entry)
{
    const QString tmp = path + QStringLiteral(".tmp");
    {
        // The inner block ends the QFile's life, and so flushes and closes it, before the rename.
        // The ".tmp" ending keeps it out of the "*.json" listing in liveEntries.
        QFile f(tmp);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return;
        f.write(QJsonDocument(entry).toJson(QJsonDocument::Compact));
    }
    ::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(path).constData());
}

// Decides what enters the registry: windows without a parent whose type is one of the four below.
// Popups and tooltips are left out, and null is answered with false.
bool isTopLevel(QWindow *w)
{
    if (!w || w->parent())
        return false;
    const Qt::WindowType t = w->type();
    return t == Qt::Window || t == Qt::Dialog || t == Qt::Tool || t == Qt::SplashScreen;
}

// The windows of this process and their properties. The map is shared with
// any thread that reads or posts; window objects are touched on the GUI
// thread only.
struct LocalWindow
{
    // Turns null by itself when the QWindow is deleted, so deliver drops a late message instead of
    // using a dead pointer.
    QPointer<QWindow> window;
    QMap<QString, quint64> props;
    // Copied once in track. SetPropW may republish the entry from another thread, where asking the
    // QWindow for its title would not be allowed.
    QString title;
    // Milliseconds from nowMs(); liveEntries sorts the windows of all processes by it.
    qint64 created = 0;
};

// Guards localWindows() and is also held while entry files are written or removed, so the files
// change in the same order as the map. It is not recursive: code that holds it must not call
// track, forget, ensureLocal or windowExists.
std::mutex g_localMutex;
QMap<quint64, LocalWindow> &localWindows()
{
    static QMap<quint64, LocalWindow> m;
    return m;
}

// Builds the JSON form of a window. The 64-bit values are written as decimal text because a JSON
// number is dependable only up to 2^53, and a property may hold any pointer-sized value. The start
// time goes with the pid so that readers can tell a later process with the same pid from the
// owner.
QJsonObject entryOf(quint64 winId, const LocalWindow &lw)
{
    QJsonObject props;
    for (auto it = lw.props.constBegin(); it != lw.props.constEnd(); ++it)
        props.insert(it.key(), QString::number(it.value()));
    return QJsonObject{{QStringLiteral("pid"), int(::getpid())},
                       {QStringLiteral("start"), QString::number(ownStartTime())},
                       {QStringLiteral("winId"), QString::number(winId)},
                       {QStringLiteral("title"), lw.title},
                       {QStringLiteral("created"), double(lw.created)},
                       {QStringLiteral("props"), props}};
}

// The caller holds g_localMutex and passes a tracked id. For an unknown id value() yields a
// default LocalWindow, and a file for a window that does not exist would be written.
void publishLocked(quint64 winId)
{
    writeEntry(entryPath(int(::getpid()), winId), entryOf(winId, localWindows().value(winId)));
}

// Receives this process's messages on the GUI thread and follows the
// creation and destruction of its native windows.
class WindowHub : public QObject
{
public:
    // The reader thread starts only when the socket, its bound name and the eventfd are all there.
    // If one of them fails, the hub still keeps the registry but receives no messages.
    explicit WindowHub(QObject *parent) : QObject(parent)
    {
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un addr;
        socklen_t len = 0;
        if (m_fd >= 0 && socketAddress(int(::getpid()), &addr, &len)
            && ::bind(m_fd, reinterpret_cast<sockaddr *>(&addr), len) == 0) {
            m_wake = ::eventfd(0, EFD_CLOEXEC);
            if (m_wake >= 0)
                m_reader = std::thread([this] { readMessages(); });
        }
    }
    ~WindowHub() override
    {
        // Wake, join, then close: the reader polls both descriptors, and closing them first could
        // leave it polling a number already reused. After the join no further deliver call can be
        // queued on this object.
        if (m_reader.joinable()) {
            const uint64_t one = 1;
            if (::write(m_wake, &one, sizeof(one)) < 0) {
            }
            m_reader.join();
        }
        if (m_wake >= 0)
            ::close(m_wake);
        if (m_fd >= 0)
            ::close(m_fd);
        std::lock_guard<std::mutex> lock(g_localMutex);
        // Takes this process's entries out of the registry at once, without waiting for a reader
        // to find the process dead.
        for (auto it = localWindows().constBegin(); it != localWindows().constEnd(); ++it)
            QFile::remove(entryPath(int(::getpid()), it.key()));
        localWindows().clear();
    }

    // Enters a window into the map and the registry. Repeated calls are harmless: a record that
    // already has its window keeps its title, time and properties. The callers make sure that the
    // native window exists.
    void track(QWindow *w)
    {
        if (!isTopLevel(w))
            return;
        // Must come before the lock: winId() can create the native window, which sends a
        // PlatformSurface event through eventFilter back into track, and the mutex would then be
        // locked twice.
        const quint64 id = quint64(w->winId());
        std::lock_guard<std::mutex> lock(g_localMutex);
        LocalWindow &lw = localWindows()[id];
        if (!lw.window) {
            lw.window = w;
            lw.title = w->title();
            lw.created = nowMs();
            publishLocked(id);
        }
    }

    // Runs while the native window is about to be destroyed, when winId() still gives the old id.
    // Windows that track declined are simply not found.
    void forget(QWindow *w)
    {
        const quint64 id = quint64(w->winId());
        std::lock_guard<std::mutex> lock(g_localMutex);
        auto it = localWindows().find(id);
        // The pointer is compared too, so that a record now held by another window under the same
        // id is not erased.
        if (it == localWindows().end() || it->window != w)
            return;
        localWindows().erase(it);
        QFile::remove(entryPath(int(::getpid()), id));
    }

protected:
    // Installed on the application object, so it sees the events of every object on the GUI
    // thread. It just observes and lets each event go on to its receiver.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::PlatformSurface) {
            if (auto *w = qobject_cast<QWindow *>(watched)) {
                const auto type = static_cast<QPlatformSurfaceEvent *>(event)->surfaceEventType();
                if (type == QPlatformSurfaceEvent::SurfaceCreated)
                    track(w);
                else
                    forget(w);
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // The socket's queue holds only a few datagrams, far fewer than a
    // thread's message queue: a thread of its own empties it at once, also
    // while the GUI thread is still busy starting, and hands each message
    // to the GUI thread.
    void readMessages()
    {
        for (;;) {
            // Sleeps without a timeout until a datagram arrives or the destructor writes to the
            // eventfd.
            pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wake, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            // Checked before the socket, so a stop request wins over datagrams still waiting.
            if (fds[1].revents)
                return;
            Wire wire;
            for (;;) {
                const ssize_t n = ::recv(m_fd, &wire, sizeof(wire), MSG_DONTWAIT);
                // The socket has been emptied, or has failed; either way control returns to poll.
                if (n < 0)
                    break;
                if (n != ssize_t(sizeof(wire)) || wire.magic != kWireMagic)
                    continue;
                // The lambda holds a copy of the datagram because the buffer is reused in the next
                // round. Queued calls run on the hub's thread, the GUI thread, in the order they
                // were posted.
                QMetaObject::invokeMethod(this, [this, wire] { deliver(wire); }, Qt::QueuedConnection);
            }
        }
    }

    // Runs on the GUI thread and turns one datagram into a raised window or a native message.
    void deliver(const Wire &wire)
    {
        QPointer<QWindow> w;
        {
            // The lock covers just the lookup. A message handler may itself call SetPropW or
            // PostMessageW, which take the same mutex, so it must be free before the delivery
            // below.
            std::lock_guard<std::mutex> lock(g_localMutex);
            w = localWindows().value(wire.winId).window;
        }
        // The winId was unknown or the window went away while the message was queued.
        if (!w)
            return;
        if (wire.kind == KindForeground) {
            // A hidden window stays hidden: a foreground request does not show it.
            if (w->isVisible()) {
                w->raise();
                w->requestActivate();
            }
            return;
        }
        MSG msg;
        std::memset(&msg, 0, sizeof(msg));
        // Carries no pid in its upper half, which targetOf reads as the calling process, so a
        // handler can pass this handle straight back to the functions below.
        msg.hwnd = reinterpret_cast<HWND>(quintptr(wire.winId));
        msg.message = wire.message;
        msg.wParam = WPARAM(wire.wParam);
        msg.lParam = LPARAM(wire.lParam);
        // Counts from startClock.
        msg.time = DWORD(m_clock.elapsed());
        deliverMessage(w, msg);
    }

    int m_fd = -1;
    int m_wake = -1; // eventfd that stops the reader
    std::thread m_reader;
    QElapsedTimer m_clock;

public:
    void startClock() { m_clock.start(); }
};

// Null in a process without a QGuiApplication, and again once the application has deleted the hub.
QPointer<WindowHub> g_hub;

void installHub()
{
    // A process without a GUI gets no hub and so no socket; it can still list windows and post to
    // those of others.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    auto *hub = new WindowHub(QCoreApplication::instance());
    // Started before the event loop runs, hence before the first queued deliver reads the clock.
    hub->startClock();
    QCoreApplication::instance()->installEventFilter(hub);
    g_hub = hub;
    // Windows created before the hub existed.
    for (QWindow *w : QGuiApplication::allWindows()) {
        // track calls winId(), which would force a native window onto a QWindow that has none yet.
        if (w->handle())
            hub->track(w);
    }
}
// Qt calls installHub while the application object is being constructed.
Q_COREAPP_STARTUP_FUNCTION(installHub)

// Makes sure a window of this process is in the registry (a property set
// right after the window was made natively, before any event ran).
bool ensureLocal(quint64 winId)
{
    {
        // Released before track is called below, since track locks the same mutex.
        std::lock_guard<std::mutex> lock(g_localMutex);
        if (localWindows().contains(winId))
            return true;
    }
    // QWindow objects may be looked at on the GUI thread only; elsewhere a window not yet tracked
    // counts as unknown.
    if (!g_hub || QThread::currentThread() != QCoreApplication::instance()->thread())
        return false;
    for (QWindow *w : QGuiApplication::allWindows()) {
        // handle() is tested first because winId() would create the missing native window.
        if (w->handle() && quint64(w->winId()) == winId) {
            g_hub->track(w);
            std::lock_guard<std::mutex> lock(g_localMutex);
            // Looked up again because track declines windows that are not top-level.
            return localWindows().contains(winId);
        }
    }
    return false;
}

// One registry file, decoded. The windows of the calling process are among them too.
struct RemoteEntry
{
    int pid;
    quint64 winId;
    QJsonObject entry;
    qint64 created;
};

// Reads the whole registry, deletes the files of dead processes on the way and returns the rest
// with the newest window first.
QList<RemoteEntry> liveEntries()
{
    QList<RemoteEntry> out;
    const QDir dir(registryDir());
    for (const QString &name : dir.entryList({QStringLiteral("*.json")}, QDir::Files)) {
        const QString path = dir.filePath(name);
        const QJsonObject e = readEntry(path);
        const int pid = e.value(QStringLiteral("pid")).toInt();
        const uint64_t start = e.value(QStringLiteral("start")).toString().toULongLong();
        // The file may have been removed between the listing and the read.
        if (e.isEmpty())
            continue;
        if (!processAlive(pid, start)) {
            QFile::remove(path); // its process is gone
            continue;
        }
        out.append({pid, e.value(QStringLiteral("winId")).toString().toULongLong(), e,
                    qint64(e.value(QStringLiteral("created")).toDouble())});
    }
    // The most recently created first, as the top of the window order.
    std::sort(out.begin(), out.end(), [](const RemoteEntry &a, const RemoteEntry &b) {
        // Windows created in the same millisecond are ordered by the higher pid, so that every
        // reader sees different processes in the same order.
        return a.created != b.created ? a.created > b.created : a.pid > b.pid;
    });
    return out;
}

// Answers for the calling process from the map and for others from their registry file plus a
// check that the owner still runs. It takes g_localMutex, so the caller must not hold it.
bool windowExists(const Target &t)
{
    if (t.pid == int(::getpid())) {
        std::lock_guard<std::mutex> lock(g_localMutex);
        return localWindows().contains(t.winId);
    }
    const QJsonObject e = readEntry(entryPath(t.pid, t.winId));
    return !e.isEmpty()
           && processAlive(t.pid, e.value(QStringLiteral("start")).toString().toULongLong());
}

// Windows compares property names without regard to case.
bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// ---- standin-ctl -------------------------------------------------------

int ctlPower(const QStringList &args, QTextStream &out)
{
    if (args.size() != 1) {
        out << "usage: power suspend|resume|resume-suspend|CODE\n";
        return 2;
    }
    WPARAM code = 0;
    const QString a = args.at(0);
    if (a == QLatin1String("suspend"))
        code = PBT_APMSUSPEND;
    else if (a == QLatin1String("resume"))
        code = PBT_APMRESUMEAUTOMATIC;
    else if (a == QLatin1String("resume-suspend"))
        code = PBT_APMRESUMESUSPEND;
    else {
        bool ok = false;
        // Decimal only: "18" is accepted, "0x12" is answered with the usage text.
        code = WPARAM(a.toUInt(&ok));
        if (!ok) {
            out << "usage: power suspend|resume|resume-suspend|CODE\n";
            return 2;
        }
    }
    // A broadcast reports success even if no window was there to receive it, so exit code 0 does
    // not prove that one did.
    return broadcastPower(code) ? 0 : 1;
}

int ctlQuit(const QStringList &args, QTextStream &out)
{
    const QString key = args.value(0, QStringLiteral("PlovaneInstance_4673"));
    const std::u16string name = (QStringLiteral("Global\\") + key).toStdU16String();
    // Opened rather than created: creating the event would succeed without any instance and hide
    // that nobody is listening.
    HANDLE h = OpenEventW(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, name.c_str());
    if (!h) {
        // Nobody holds it: no instance runs, so nothing would hear it.
        out << "no instance holds the quit event\n";
        return 1;
    }
    const BOOL ok = SetEvent(h);
    CloseHandle(h);
    return ok ? 0 : 1;
}

int ctlWindows(const QStringList &, QTextStream &out)
{
    for (const TopLevelWindow &w : topLevelWindows())
        out << "0x" << QString::number(quint64(quintptr(w.hwnd)), 16) << "\tpid " << w.pid << "\t" << w.title << "\n";
    return 0;
}

// The commands are registered as a side effect of initialising this constant. Each registration
// must return true for the next one to run.
const bool g_ctl =
    registerCtlCommand({QStringLiteral("power"),
                        QStringLiteral("suspend|resume|resume-suspend|CODE   power broadcast (4, 18, 7 or CODE) to every window"),
                        ctlPower})
    && registerCtlCommand({QStringLiteral("quit"),
                           QStringLiteral("[KEY]   set the global quit event (default key PlovaneInstance_4673)"), ctlQuit})
    && registerCtlCommand({QStringLiteral("toplevel"), QStringLiteral("   list the top-level windows of the machine"),
                           ctlWindows});

} // namespace

// Hands a message to Qt's native event handling and returns whether a handler took it. The type
// name is the one Qt uses on Windows, so handlers written for that platform recognise it.
bool deliverMessage(QWindow *window, const MSG &message, LRESULT *result)
{
    // Set before the checks, so the caller finds a defined result on every path.
    if (result)
        *result = 0;
    // Native handlers must run on the window's own thread; a call from elsewhere is refused, not
    // forwarded.
    if (!window || QThread::currentThread() != window->thread())
        return false;
    // Qt passes the message on as a non-const pointer, so handlers get a copy.
    MSG copy = message;
    qintptr handlerResult = 0;
    const bool handled = QWindowSystemInterface::handleNativeEvent(window, QByteArrayLiteral("windows_generic_MSG"),
                                                                   &copy, &handlerResult);
    if (result)
        *result = LRESULT(handlerResult);
    return handled;
}

bool broadcastPower(WPARAM code)
{
    (void)g_ctl;
    journal(QStringLiteral("power"), QJsonObject{{QStringLiteral("code"), double(code)}});
    return PostMessageW(HWND_BROADCAST, WM_POWERBROADCAST, code, 0);
}

// A snapshot in the order of liveEntries; a window may be gone by the time its handle is used.
QList<TopLevelWindow> topLevelWindows()
{
    QList<TopLevelWindow> out;
    for (const RemoteEntry &e : liveEntries())
        out.append({hwndOf(e.pid, e.winId), e.pid, e.winId, e.entry.value(QStringLiteral("title")).toString()});
    return out;
}

} // namespace standin

using namespace standin;

extern "C" {

BOOL WINAPI EnumWindows(WNDENUMPROC callback, LPARAM lParam)
{
    if (!callback) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A slow desktop: the list is the one of the moment of the call.
    const QList<TopLevelWindow> windows = topLevelWindows();
    const qint64 delayMs = World::get(QStringLiteral("desktop.enumDelayMs")).toInteger(0);
    // The wait comes after the list was taken, so the callback may be given windows that closed in
    // the meantime, and windows opened during the wait are missing.
    if (delayMs > 0)
        QThread::msleep(quint64(scaledMs(delayMs)));
    for (const TopLevelWindow &w : windows) {
        // The callback ends the enumeration by returning FALSE, and the caller then gets FALSE as
        // well.
        if (!callback(w.hwnd, lParam))
            return FALSE;
    }
    return TRUE;
}

// Reads the map for a window of this process and the registry file for any other. A null result
// can mean no such window, no such property or a property whose value is null.
HANDLE WINAPI GetPropW(HWND hwnd, LPCWSTR name)
{
    const Target t = targetOf(hwnd);
    const QString n = fromWide(name);
    if (t.pid == int(::getpid())) {
        std::lock_guard<std::mutex> lock(g_localMutex);
        const LocalWindow lw = localWindows().value(t.winId);
        for (auto it = lw.props.constBegin(); it != lw.props.constEnd(); ++it) {
            if (sameName(it.key(), n))
                return reinterpret_cast<HANDLE>(quintptr(it.value()));
        }
        return nullptr;
    }
    const QJsonObject props = readEntry(entryPath(t.pid, t.winId)).value(QStringLiteral("props")).toObject();
    for (auto it = props.constBegin(); it != props.constEnd(); ++it) {
        if (sameName(it.key(), n))
            return reinterpret_cast<HANDLE>(quintptr(it.value().toString().toULongLong()));
    }
    return nullptr;
}

// Only the owner may set a property, because each process writes just its own registry files.
BOOL WINAPI SetPropW(HWND hwnd, LPCWSTR name, HANDLE data)
{
    const Target t = targetOf(hwnd);
    const QString n = fromWide(name);
    if (n.isEmpty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (t.pid != int(::getpid())) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // A window made moments ago may not have been tracked yet; this catches up before the handle
    // is refused.
    if (!ensureLocal(t.winId)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    {
        std::lock_guard<std::mutex> lock(g_localMutex);
        LocalWindow &lw = localWindows()[t.winId];
        // keys() returns a separate list, so removing inside the loop is allowed. Setting "FOO"
        // after "Foo" leaves one property, spelled "FOO", with the new value.
        for (const QString &k : lw.props.keys()) {
            if (sameName(k, n))
                lw.props.remove(k);
        }
        lw.props.insert(n, quint64(quintptr(data)));
        // Published under the lock, so two threads setting properties cannot leave the older state
        // in the file.
        publishLocked(t.winId);
    }
    journal(QStringLiteral("window.prop"),
            QJsonObject{{QStringLiteral("winId"), QString::number(t.winId)},
                        {QStringLiteral("name"), n},
                        {QStringLiteral("value"), QString::number(quint64(quintptr(data)))}});
    return TRUE;
}

// Returns the old value, or null if the window belongs to another process, is not tracked or lacks
// the property.
HANDLE WINAPI RemovePropW(HWND hwnd, LPCWSTR name)
{
    const Target t = targetOf(hwnd);
    const QString n = fromWide(name);
    if (t.pid != int(::getpid()))
        return nullptr;
    std::lock_guard<std::mutex> lock(g_localMutex);
    auto it = localWindows().find(t.winId);
    if (it == localWindows().end())
        return nullptr;
    HANDLE old = nullptr;
    for (const QString &k : it->props.keys()) {
        if (sameName(k, n))
            old = reinterpret_cast<HANDLE>(quintptr(it->props.take(k)));
    }
    publishLocked(t.winId);
    return old;
}

// Copies the arguments bit by bit into a datagram for the owner, so a pointer in lParam means
// nothing to another process. It returns without waiting for a handler.
BOOL WINAPI PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    Wire wire;
    std::memset(&wire, 0, sizeof(wire));
    wire.magic = kWireMagic;
    wire.kind = KindMessage;
    wire.message = message;
    wire.sender = int32_t(::getpid());
    wire.wParam = uint64_t(wParam);
    wire.lParam = int64_t(lParam);
    if (hwnd == HWND_BROADCAST) {
        int reached = 0;
        for (const RemoteEntry &e : liveEntries()) {
            wire.winId = e.winId;
            // One datagram per window, not per process: a process with three windows gets three,
            // each with its own winId. Failed sends are left out of the count but do not change
            // the TRUE returned.
            reached += sendWire(e.pid, wire) ? 1 : 0;
        }
        journal(QStringLiteral("message.post"),
                QJsonObject{{QStringLiteral("to"), QStringLiteral("broadcast")},
                            {QStringLiteral("message"), double(message)},
                            {QStringLiteral("wParam"), double(wParam)},
                            {QStringLiteral("reached"), reached}});
        return TRUE;
    }
    const Target t = targetOf(hwnd);
    if (!windowExists(t)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    wire.winId = t.winId;
    const bool ok = sendWire(t.pid, wire);
    journal(QStringLiteral("message.post"),
            QJsonObject{{QStringLiteral("to"), t.pid},
                        {QStringLiteral("winId"), QString::number(t.winId)},
                        {QStringLiteral("message"), double(message)},
                        {QStringLiteral("wParam"), double(wParam)},
                        {QStringLiteral("lParam"), double(lParam)},
                        {QStringLiteral("ok"), ok}});
    if (!ok) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return TRUE;
}

// Asks the owning process to raise the window, since only that process can reach the QWindow. TRUE
// means that the request was queued, not that the window is in front.
BOOL WINAPI SetForegroundWindow(HWND hwnd)
{
    const Target t = targetOf(hwnd);
    if (!windowExists(t))
        return FALSE;
    Wire wire;
    std::memset(&wire, 0, sizeof(wire));
    wire.magic = kWireMagic;
    wire.kind = KindForeground;
    wire.winId = t.winId;
    wire.sender = int32_t(::getpid());
    const bool ok = sendWire(t.pid, wire);
    journal(QStringLiteral("window.foreground"),
            QJsonObject{{QStringLiteral("to"), t.pid}, {QStringLiteral("winId"), QString::number(t.winId)}});
    return ok ? TRUE : FALSE;
}

BOOL WINAPI IsWindow(HWND hwnd)
{
    return windowExists(targetOf(hwnd)) ? TRUE : FALSE;
}

// Gives the pid for both ids; on Linux the main thread's id equals the pid. When the window does
// not exist, processId is left untouched.
DWORD WINAPI GetWindowThreadProcessId(HWND hwnd, LPDWORD processId)
{
    const Target t = targetOf(hwnd);
    if (!windowExists(t))
        return 0;
    if (processId)
        *processId = DWORD(t.pid);
    return DWORD(t.pid);
}

} // extern "C"
