/*
 * Keeps the state of a simulated machine in files below one root folder, shared by the processes
 * that use the same root. The world document is read through a per-process cache and changed by a
 * read, modify and replace sequence under a lock file, so readers need no lock. Events go to a
 * journal of JSON lines that is appended to directly. Around this sit the mapping of Windows
 * paths, scaled time, the debug output sink and a list of control commands. The root and the time
 * scale are taken from the environment once per process.
 */
#include "standin/machine.h"

#include "standin/src/worldwrite.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QStandardPaths>
#include <QStringList>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <mutex>

namespace standin {

namespace {

// The path comes back whether or not it could be created, so a failure shows only when the folder
// is used.
QString ensureDir(const QString &path)
{
    QDir().mkpath(path);
    return path;
}

// One exclusive lock file per root serialises writers of every process.
class FileLock
{
public:
    // A flock belongs to the open file, not to the process, so two threads that each construct a
    // FileLock exclude each other as well. O_CLOEXEC keeps a program started meanwhile from
    // inheriting the descriptor and the lock with it.
    explicit FileLock(const QString &path)
    {
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd >= 0)
            while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~FileLock()
    {
        if (m_fd >= 0) {
            ::flock(m_fd, LOCK_UN);
            ::close(m_fd);
        }
    }
    // A copy would release the lock and close the same descriptor a second time.
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

private:
    int m_fd = -1;
};

// write may take only part of the data: if 4 of 10 bytes went out, the next round starts at byte 4
// with 6 left.
bool writeFully(int fd, const QByteArray &data)
{
    qint64 done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// rename swaps the name in one step, so a reader finds either the old document or the whole new
// one. The temporary file lies in the same folder because rename cannot cross file systems. Its
// name differs by pid only, so threads writing the same path must take turns, which World::update
// ensures with its FileLock.
bool writeAtomically(const QString &path, const QByteArray &data)
{
    const QString tmp = path + QStringLiteral(".%1.tmp").arg(::getpid());
    const QByteArray tmpName = QFile::encodeName(tmp);
    const int fd = ::open(tmpName.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool written = writeFully(fd, data);
    ::close(fd);
    if (!written) {
        ::unlink(tmpName.constData());
        return false;
    }
    return ::rename(tmpName.constData(), QFile::encodeName(path).constData()) == 0;
}

// The parsed document is kept per process and parsed again only when the
// file's bytes changed. Comparing bytes, not inode and time stamps: an
// atomic replace can reuse the inode number within one time-stamp tick.
// Once the held bytes belong to a file whose last change lies well in the
// past, its stat identity stands for them: any later write or replace
// stamps a newer change time, so reads skip opening the file while it
// stays the same.
struct Cache
{
    // Guards the fields below; the document is handed out as a copy.
    QMutex mutex;
    QString path;
    QByteArray bytes;
    bool valid = false;
    QJsonObject doc;
    struct stat identity = {};
    // While this is false, the next read opens the file even if its stat data looks the same.
    bool settled = false;
};

// Longer than any file system's time-stamp granularity and the lag of the
// kernel's coarse clock behind the wall clock.
constexpr qint64 kSettleNs = 2000000000;

qint64 nanos(const struct timespec &t)
{
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The change time is compared too, because a program can set the modification time back but not
// this one.
bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size
           && nanos(a.st_mtim) == nanos(b.st_mtim) && nanos(a.st_ctim) == nanos(b.st_ctim);
}

// A file changed 1.5 s ago does not qualify, one changed 3 s ago does. A change time ahead of the
// clock does not qualify either.
bool changedLongAgo(const struct stat &st)
{
    struct timespec now = {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return nanos(st.st_ctim) + kSettleNs < nanos(now);
}

// The whole file through one descriptor, and whether it stood still while
// it was read (then *identity describes the bytes).
bool readStill(const QByteArray &name, QByteArray *bytes, struct stat *identity)
{
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool still = ::fstat(fd, identity) == 0;
    char chunk[16384];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        // After a read error the bytes gathered so far stay in *bytes, but the result is false, so
        // the caller does not let the stat data stand for them.
        if (n < 0)
            still = false;
        if (n <= 0)
            break;
        bytes->append(chunk, qsizetype(n));
    }
    struct stat after = {};
    still = still && ::fstat(fd, &after) == 0 && sameFile(*identity, after);
    ::close(fd);
    return still;
}

Cache &cache()
{
    static Cache c;
    return c;
}

// Bypasses the cache, so World::update starts from what is on disk while it holds the lock. A
// missing or unparsable file gives an empty object.
QJsonObject readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QJsonObject();
    return QJsonDocument::fromJson(f.readAll()).object();
}

// Empty parts are dropped, so "a..b" means the same as "a.b".
QStringList splitPath(const QString &path)
{
    return path.split(QLatin1Char('.'), Qt::SkipEmptyParts);
}

// Walks down one part per call and rebuilds the document on the way back: Qt's JSON containers are
// values, so each level changes its copy and returns it for the parent to store. A missing or
// scalar node on the way becomes an object. A number is an index only where an array already
// exists; setting "a.0" without an a creates an object with the key "0".
QJsonValue setIn(const QJsonValue &node, const QStringList &parts, int i, const QJsonValue &value,
                 bool remove)
{
    if (i == parts.size())
        return value;
    const QString &key = parts.at(i);
    bool isIndex = false;
    const int index = key.toInt(&isIndex);
    if (isIndex && node.isArray()) {
        QJsonArray a = node.toArray();
        if (i + 1 == parts.size() && remove) {
            if (index >= 0 && index < a.size())
                a.removeAt(index);
            return a;
        }
        // Setting index 3 in an array of one element first appends nulls at 1, 2 and 3, since
        // assignment needs an existing element.
        while (a.size() <= index)
            a.append(QJsonValue());
        a[index] = setIn(a.at(index), parts, i + 1, value, remove);
        return a;
    }
    QJsonObject o = node.toObject();
    if (i + 1 == parts.size() && remove) {
        o.remove(key);
        return o;
    }
    o[key] = setIn(o.value(key), parts, i + 1, value, remove);
    return o;
}

std::mutex g_sinkMutex;
DebugSink g_sink;

// Constant-initialised, so a stamp set during the start-up of another source file is not
// overwritten later. Null means that no stamp is called.
std::atomic<WorldWriteStamp> g_stamp{nullptr};

} // namespace

bool setWorldWriteStamp(WorldWriteStamp stamp)
{
    g_stamp.store(stamp);
    return true;
}

QString root()
{
    // Evaluated at the first call, so the variable must be set before then. Making the path
    // absolute keeps the root in place when the working directory changes later.
    static const QString r = [] {
        QString path = qEnvironmentVariable("ZAVMO_STANDIN_ROOT");
        if (path.isEmpty()) {
            QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
            if (base.isEmpty())
                base = QDir::homePath() + QStringLiteral("/.local/share");
            path = base + QStringLiteral("/zavmo-machine");
        }
        path = QDir::cleanPath(QDir(path).absolutePath());
        ensureDir(path);
        return path;
    }();
    return r;
}

QString tempPath()
{
    return ensureDir(root() + QStringLiteral("/Users/User/AppData/Local/Temp"));
}

QString objectsPath()
{
    return ensureDir(root() + QStringLiteral("/.objects"));
}

// Drops the drive, so C:\Users\a.txt becomes Users/a.txt below the root, and the same path on D:
// names the same file.
QString toHostPath(const QString &windowsPath)
{
    QString p = windowsPath;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (p.size() >= 2 && p.at(1) == QLatin1Char(':'))
        p = p.mid(2);
    // A host path below the root is accepted as it is, so converting twice does not add the root
    // twice.
    if (p.startsWith(root()))
        return QDir::cleanPath(p);
    return QDir::cleanPath(root() + QLatin1Char('/') + p);
}

double timeScale()
{
    static const double scale = [] {
        bool ok = false;
        const double v = qEnvironmentVariable("ZAVMO_TIME_SCALE").toDouble(&ok);
        // An unset, unreadable, zero or negative value leaves time unscaled.
        return (ok && v > 0) ? v : 1.0;
    }();
    return scale;
}

// With a scale of 0.01, 250 ms becomes 2 and 50 ms becomes 1 instead of 0, so a real wait does not
// turn into none. Zero and negative values pass through unscaled.
qint64 scaledMs(qint64 ms)
{
    if (ms <= 0)
        return ms;
    const double v = double(ms) * timeScale();
    return v < 1.0 ? 1 : qint64(v);
}

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

QString World::filePath()
{
    static const QString path = root() + QStringLiteral("/world.json");
    return path;
}

QJsonObject World::read()
{
    Cache &c = cache();
    const QString path = filePath();
    static const QByteArray name = QFile::encodeName(path);
    struct stat now = {};
    // The quick path: one stat call and no open, provided the cached bytes are settled.
    if (::stat(name.constData(), &now) == 0) {
        QMutexLocker lock(&c.mutex);
        if (c.valid && c.settled && c.path == path && sameFile(now, c.identity))
            return c.doc;
    }
    // The file is read before the mutex is taken, so a slow disk does not hold up threads on the
    // quick path. A missing file yields no bytes and thus an empty document.
    QByteArray bytes;
    struct stat identity = {};
    const bool still = readStill(name, &bytes, &identity);
    QMutexLocker lock(&c.mutex);
    if (!c.valid || c.path != path || c.bytes != bytes) {
        c.doc = QJsonDocument::fromJson(bytes).object();
        c.path = path;
        c.bytes = bytes;
        c.valid = true;
    }
    // Refreshed even when the bytes are equal, so a rewrite with the same content costs a read but
    // no parse, and the quick path returns once the change is old enough.
    c.identity = identity;
    c.settled = still && changedLongAgo(identity);
    return c.doc;
}

QJsonValue World::get(const QString &path)
{
    return valueAt(read(), path);
}

// The lock spans the read and the replace; otherwise two processes could start from the same
// document and one change would be lost. The change callback must not call update, set or remove,
// because the inner FileLock would wait for the outer one forever.
bool World::update(const std::function<void(QJsonObject &)> &change)
{
    FileLock lock(root() + QStringLiteral("/world.lock"));
    QJsonObject doc = readFile(filePath());
    const QJsonObject before = doc;
    change(doc);
    if (WorldWriteStamp stamp = g_stamp.load())
        stamp(before, doc);
    return writeAtomically(filePath(), QJsonDocument(doc).toJson(QJsonDocument::Indented));
}

bool World::set(const QString &path, const QJsonValue &value)
{
    return update([&](QJsonObject &doc) { setValueAt(doc, path, value); });
}

bool World::remove(const QString &path)
{
    return update([&](QJsonObject &doc) { removeValueAt(doc, path); });
}

// A missing path gives Undefined, which differs from a stored null, so callers can apply their own
// default. An empty path gives the whole document.
QJsonValue World::valueAt(const QJsonObject &doc, const QString &path)
{
    QJsonValue node = doc;
    for (const QString &part : splitPath(path)) {
        bool isIndex = false;
        const int index = part.toInt(&isIndex);
        if (isIndex && node.isArray())
            node = node.toArray().at(index);
        else if (node.isObject())
            node = node.toObject().value(part);
        else
            return QJsonValue(QJsonValue::Undefined);
    }
    return node;
}

void World::setValueAt(QJsonObject &doc, const QString &path, const QJsonValue &value)
{
    const QStringList parts = splitPath(path);
    // An empty path replaces the whole document, and a value that is not an object empties it.
    if (parts.isEmpty()) {
        doc = value.toObject();
        return;
    }
    doc = setIn(doc, parts, 0, value, false).toObject();
}

void World::removeValueAt(QJsonObject &doc, const QString &path)
{
    const QStringList parts = splitPath(path);
    if (!parts.isEmpty())
        doc = setIn(doc, parts, 0, QJsonValue(), true).toObject();
}

QString journalPath()
{
    return root() + QStringLiteral("/journal.jsonl");
}

void journal(const QString &kind, const QJsonObject &fields)
{
    // kind, pid and time are inserted last and so replace fields of the same name.
    QJsonObject line = fields;
    line.insert(QStringLiteral("kind"), kind);
    line.insert(QStringLiteral("pid"), qint64(::getpid()));
    line.insert(QStringLiteral("time"), nowMs());
    // Compact output holds no line break, and breaks inside strings are escaped, so one entry is
    // one line.
    QByteArray data = QJsonDocument(line).toJson(QJsonDocument::Compact);
    data.append('\n');
    // One append-only write a line keeps lines whole across processes.
    const int fd = ::open(QFile::encodeName(journalPath()).constData(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    writeFully(fd, data);
    ::close(fd);
}

// An empty kind selects the whole journal. A line that does not parse becomes an empty object,
// which matches only an empty kind.
QList<QJsonObject> readJournal(const QString &kind)
{
    QList<QJsonObject> out;
    QFile f(journalPath());
    if (!f.open(QIODevice::ReadOnly))
        return out;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (const QByteArray &l : lines) {
        if (l.trimmed().isEmpty())
            continue;
        const QJsonObject o = QJsonDocument::fromJson(l).object();
        if (kind.isEmpty() || o.value(QStringLiteral("kind")).toString() == kind)
            out.append(o);
    }
    return out;
}

void clearJournal()
{
    QFile::remove(journalPath());
}

void setDebugSink(DebugSink sink)
{
    std::lock_guard<std::mutex> lock(g_sinkMutex);
    g_sink = std::move(sink);
}

void emitDebugOutput(const std::u16string &text)
{
    {
        std::lock_guard<std::mutex> lock(g_sinkMutex);
        // The sink runs with the mutex held, so an old sink is no longer running once setDebugSink
        // returns. For the same reason a sink must not call setDebugSink or emitDebugOutput, which
        // would deadlock.
        if (g_sink)
            g_sink(text);
    }
    static const bool mirror = !qEnvironmentVariableIsEmpty("ZAVMO_DEBUG_STDERR");
    if (mirror) {
        const QByteArray utf8 = QString::fromStdU16String(text).toUtf8();
        if (::write(STDERR_FILENO, utf8.constData(), size_t(utf8.size())) < 0) {
        }
    }
}

namespace {
std::mutex g_ctlMutex;
// Built on first use, so a command registered while static objects are being initialised finds the
// list ready.
QList<CtlCommand> &ctlRegistry()
{
    static QList<CtlCommand> list;
    return list;
}
} // namespace

bool registerCtlCommand(const CtlCommand &command)
{
    std::lock_guard<std::mutex> lock(g_ctlMutex);
    ctlRegistry().append(command);
    return true;
}

// Returns a copy, so the caller can go through it without the lock while others register.
QList<CtlCommand> ctlCommands()
{
    std::lock_guard<std::mutex> lock(g_ctlMutex);
    return ctlRegistry();
}

} // namespace standin
