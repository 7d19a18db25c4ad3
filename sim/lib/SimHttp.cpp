/*
 * Runs a small HTTP server on a thread of its own and hands each complete request to a handler,
 * whose plan decides what the client gets. Calls from other threads are posted as events to a
 * runner object on that thread and wait for the result there, so sockets and listeners need no
 * lock; only the connection records are read directly, under a mutex. A connection goes from
 * accept through onRead to carryOut, which replies at once or leaves a paced reply to a feeder,
 * and ends in onGone. One request is served per connection. The end of the file hands out loopback
 * addresses derived from the process id.
 */
#include "sim/lib/SimHttp.h"

#include <standin/machine.h>

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <future>
#include <utility>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace {

const qint64 kMaxHead = 64 * 1024;
const qint64 kMaxBody = 64 * 1024 * 1024;
const int kMaxRecords = 20000; // connections kept

QString key(const QString &address, int port)
{
    return address + QLatin1Char(':') + QString::number(port);
}

// Bytes queued on the socket before a fed reply waits for the client.
const qint64 kFeedAhead = 256 * 1024;
// With this piece and the limit above, a paced reply queues less than 320 KiB on its socket: the
// last piece is added while under 256 KiB.
const qint64 kFeedPiece = 64 * 1024;

// Writes a reply piece by piece: bytes, then filler made on the fly, then
// a tail; paced by the client's reading or by a drip. A body of any length
// never sits in memory. Goes with its socket.
class ReplyFeeder : public QObject
{
public:
    // done runs once everything is written.
    ReplyFeeder(QTcpSocket *socket, const SimReplyPlan &plan, std::function<void()> done)
        : QObject(socket), m_socket(socket), m_done(std::move(done)), m_hold(plan.hold)
    {
        // The cut applies to bytes alone; filler and tail still follow in full.
        m_bytes = plan.sendBytes >= 0 ? plan.bytes.left(int(plan.sendBytes)) : plan.bytes;
        m_fillLeft = plan.fillBytes;
        m_tail = plan.tail;
        const QByteArray fill = plan.fill.isEmpty() ? QByteArray("x") : plan.fill;
        // The pattern is repeated until a full piece fits after any start offset below its length.
        // For "abc" that takes at least 65536 + 3 bytes, so the buffer ends at 65541.
        m_fillSize = fill.size();
        // One piece from any offset into the pattern is a slice of this.
        while (m_fill.size() < kFeedPiece + m_fillSize)
            m_fill += fill;
        if (plan.dripMs > 0) {
            // For a reply of "HTTP/1.1 200 OK", a blank line and "hello", dripFrom -1 finds the
            // head's end at 15 and sends 19 bytes at once. With dripBytes 2 the timer then sends
            // "he", "ll" and "o". Without a blank line all of bytes counts as head.
            qint64 first = plan.dripFrom;
            if (first < 0) {
                const int headEnd = m_bytes.indexOf("\r\n\r\n");
                first = headEnd < 0 ? m_bytes.size() : headEnd + 4;
            }
            // At least one byte a tick, or the drip would never reach its end.
            const qint64 piece = qMax<qint64>(1, plan.dripBytes);
            auto *timer = new QTimer(this);
            connect(timer, &QTimer::timeout, this, [this, piece] { write(piece); });
            // Scaling may bring the interval down to 0, which would make the timer fire without
            // pause, so it is kept at 1 ms or more.
            timer->start(int(qMax<qint64>(1, standin::scaledMs(plan.dripMs))));
            if (first > 0)
                write(first);
        } else {
            // Each time the socket has passed bytes on, the queue is filled up again. The first
            // pump starts this cycle and can finish a short reply inside the constructor, so
            // whatever done relies on must be in place before the feeder is made.
            connect(socket, &QTcpSocket::bytesWritten, this, [this] { pump(); });
            pump();
        }
    }

private:
    void pump()
    {
        while (!m_finished && m_socket->bytesToWrite() < kFeedAhead)
            write(kFeedPiece);
    }

    // Writes the next n bytes (fewer at the end).
    void write(qint64 n)
    {
        // The drip timer keeps ticking on a connection held open, so calls after the end must do
        // nothing.
        if (m_finished)
            return;
        // n is one budget shared by the three parts: what bytes leaves over goes to the filler,
        // and what that leaves goes to the tail. One piece can therefore span all of them.
        QByteArray out;
        if (m_bytesAt < m_bytes.size()) {
            const qint64 take = qMin<qint64>(n, m_bytes.size() - m_bytesAt);
            out = m_bytes.mid(int(m_bytesAt), int(take));
            m_bytesAt += take;
            n -= take;
        }
        // Filler without end (-1) is never counted down, so it uses up every budget; the tail is
        // then not reached and the reply does not finish.
        while (n > 0 && m_fillLeft != 0) {
            qint64 take = qMin<qint64>(n, kFeedPiece);
            if (m_fillLeft > 0)
                take = qMin(take, m_fillLeft);
            // The offset keeps the pattern unbroken across pieces. With "abc", a first piece of
            // 65536 bytes ends on "a", and 65536 % 3 = 1 starts the next one on "b".
            out += m_fill.mid(int(m_fillAt % m_fillSize), int(take));
            m_fillAt += take;
            if (m_fillLeft > 0)
                m_fillLeft -= take;
            n -= take;
        }
        if (n > 0 && m_tailAt < m_tail.size()) {
            const qint64 take = qMin<qint64>(n, m_tail.size() - m_tailAt);
            out += m_tail.mid(int(m_tailAt), int(take));
            m_tailAt += take;
        }
        if (!out.isEmpty())
            m_socket->write(out);
        if (m_bytesAt >= m_bytes.size() && m_fillLeft == 0 && m_tailAt >= m_tail.size()) {
            // Done runs before the disconnect, while the connection's entry still exists; the
            // disconnect can lead to onGone, which deletes it.
            m_finished = true;
            m_done();
            if (!m_hold)
                m_socket->disconnectFromHost();
        }
    }

    QTcpSocket *m_socket;
    std::function<void()> m_done;
    bool m_hold;
    bool m_finished = false;
    QByteArray m_bytes;
    qint64 m_bytesAt = 0;
    QByteArray m_fill;
    qint64 m_fillSize = 1;
    qint64 m_fillLeft = 0; // -1: without end
    qint64 m_fillAt = 0;
    QByteArray m_tail;
    qint64 m_tailAt = 0;
};

} // namespace

// Absence is told by a null result, which onRead tests with isNull. Of repeated headers the first
// one counts.
QByteArray SimHttpRequest::header(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return QByteArray();
}

QJsonObject SimHttpRequest::toJson() const
{
    QJsonArray hs;
    for (const auto &h : headers)
        hs.append(QJsonArray{QString::fromLatin1(h.first), QString::fromUtf8(h.second)});
    // The 64-bit numbers go out as doubles, which hold whole numbers exactly up to 2^53. The raw
    // request is base64 because it may hold bytes that are not text.
    return {{QStringLiteral("time"), double(time)},
            {QStringLiteral("address"), address},
            {QStringLiteral("port"), port},
            {QStringLiteral("connection"), double(connection)},
            {QStringLiteral("peer"), peer},
            {QStringLiteral("method"), QString::fromLatin1(method)},
            {QStringLiteral("target"), QString::fromUtf8(target)},
            {QStringLiteral("version"), QString::fromLatin1(version)},
            {QStringLiteral("headers"), hs},
            {QStringLiteral("raw"), QString::fromLatin1(raw.toBase64())},
            {QStringLiteral("body"), QString::fromUtf8(body)}};
}

QJsonObject SimConnection::toJson() const
{
    return {{QStringLiteral("id"), double(id)},           {QStringLiteral("address"), address},
            {QStringLiteral("port"), port},               {QStringLiteral("peer"), peer},
            {QStringLiteral("openedAt"), double(openedAt)}, {QStringLiteral("closedAt"), double(closedAt)},
            {QStringLiteral("requests"), requests}};
}

// Lives on the server's thread; everything but the records is touched only
// there. The records are read by other threads under the mutex.
class SimHttpWorker : public QObject
{
public:
    // State of one live connection, owned by m_live and deleted in onGone or stop. The socket is a
    // child of the worker instead.
    struct Conn
    {
        QTcpSocket *socket = nullptr;
        qint64 id = 0;
        QString address;
        int port = 0;
        QByteArray buffer;
        bool busy = false;     // a request was taken and waits for its plan
        // The reply is out; a fed reply is not before its end, so that a
        // router going down cuts it.
        bool answered = false;
        std::function<void()> afterReply; // runs once a fed reply is out
    };

    SimHttpWorker(SimHttpServer::Handler handler, SimHttpServer::AcceptFilter acceptFilter)
        : m_handler(std::move(handler)), m_acceptFilter(std::move(acceptFilter))
    {
    }
    ~SimHttpWorker() override { qDeleteAll(m_live); }

    // Returns the port really bound, which matters when port 0 asked for a free one. The address
    // must be a literal: a name such as "localhost" does not parse, so it is not loopback and
    // gives -1.
    int listen(const QString &address, int port)
    {
        // Test peers stay on this machine's loopback.
        if (!QHostAddress(address).isLoopback())
            return -1;
        auto *server = new QTcpServer(this);
        if (!server->listen(QHostAddress(address), quint16(port))) {
            delete server;
            return -1;
        }
        const int actual = server->serverPort();
        // An old listener still stored under this key is deleted so that the insert does not leak
        // it; take gives null when there is none.
        delete m_servers.take(key(address, actual));
        m_servers.insert(key(address, actual), server);
        QObject::connect(server, &QTcpServer::newConnection, this,
                         [this, server, address, actual] { accept(server, address, actual); });
        return actual;
    }

    void unlisten(const QString &address, int port)
    {
        for (auto it = m_servers.begin(); it != m_servers.end();) {
            const QString k = it.key();
            const bool match = port == 0 ? k.startsWith(address + QLatin1Char(':'))
                                         : k == key(address, port);
            if (match) {
                delete it.value();
                it = m_servers.erase(it);
            } else {
                ++it;
            }
        }
    }

    bool isListening(const QString &address, int port) const
    {
        return m_servers.contains(key(address, port));
    }

    // Unanswered covers more than hanging requests: connections that have not sent a whole request
    // yet, delayed replies, paced replies under way and held ones are cut too.
    void abortPending(const QString &address)
    {
        // Works on a copy, because abort can emit disconnected at once, and onGone then takes the
        // entry out of m_live and deletes it.
        const QList<Conn *> conns = m_live.values();
        for (Conn *c : conns)
            if (!c->answered && (address.isEmpty() || c->address == address))
                c->socket->abort();
    }

    void stop()
    {
        // Connections are aborted first, while their entries exist, so that onGone can close their
        // records and schedule their afterReply.
        const QList<Conn *> conns = m_live.values();
        for (Conn *c : conns)
            c->socket->abort();
        qDeleteAll(m_servers);
        m_servers.clear();
        // onGone only schedules sockets for deletion; deleting them here also drops those pending
        // deletions.
        qDeleteAll(findChildren<QTcpSocket *>(QString(), Qt::FindDirectChildrenOnly));
        qDeleteAll(m_live);
        m_live.clear();
    }

    QList<SimConnection> connections(const QString &address) const
    {
        QMutexLocker lock(&m_mutex);
        QList<SimConnection> out;
        for (const SimConnection &c : m_records)
            if (address.isEmpty() || c.address == address)
                out.append(c);
        return out;
    }

    // Open connections stay in the records, since onRead and onGone still look theirs up by id to
    // count the request and set the closing time.
    void clearConnections()
    {
        QMutexLocker lock(&m_mutex);
        QList<SimConnection> open;
        for (const SimConnection &c : m_records)
            if (c.closedAt == 0)
                open.append(c);
        m_records = open;
    }

private:
    void accept(QTcpServer *server, const QString &address, int port)
    {
        // One newConnection signal may stand for several waiting clients, so the queue is emptied.
        while (QTcpSocket *socket = server->nextPendingConnection()) {
            // The connection outlives a listener closed by a restart.
            socket->setParent(this);
            auto *c = new Conn;
            c->socket = socket;
            c->id = ++m_nextId;
            c->address = address;
            c->port = port;
            m_live.insert(socket, c);
            {
                QMutexLocker lock(&m_mutex);
                SimConnection r;
                r.id = c->id;
                r.address = address;
                r.port = port;
                r.peer = peerOf(socket);
                r.openedAt = standin::nowMs();
                m_records.append(r);
                // Past the bound the oldest record goes, even if its connection is still open;
                // later lookups by id then find nothing and change nothing.
                if (m_records.size() > kMaxRecords)
                    m_records.removeFirst();
            }
            QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onRead(socket); });
            QObject::connect(socket, &QTcpSocket::disconnected, this,
                             [this, socket] { onGone(socket); });
            // Marked busy so that bytes still arriving are ignored, and answered so that
            // abortPending passes it by. Both are set before close, after which the entry may be
            // gone.
            if (m_acceptFilter && m_acceptFilter(address, port)) {
                c->busy = true;
                c->answered = true;
                socket->close();
                continue;
            }
            // Data may have come in before readyRead was connected, and no signal would report it
            // again.
            if (socket->bytesAvailable() > 0)
                onRead(socket);
        }
    }

    static QString peerOf(QTcpSocket *s)
    {
        return s->peerAddress().toString() + QLatin1Char(':') + QString::number(s->peerPort());
    }

    // Taking the entry out first makes a second call for the same socket return early, and lets a
    // delayed carryOut see that the connection is gone.
    void onGone(QTcpSocket *socket)
    {
        Conn *c = m_live.take(socket);
        // The callback is queued rather than called, so it does not run in the middle of socket
        // handling. The exchange empties the field, so it runs once.
        if (!c)
            return;
        // The client left before a fed reply was out.
        if (c->afterReply)
            QTimer::singleShot(0, this, std::exchange(c->afterReply, nullptr));
        {
            QMutexLocker lock(&m_mutex);
            // Searched from the end, as live connections tend to be among the newest records.
            for (int i = m_records.size() - 1; i >= 0; --i)
                if (m_records[i].id == c->id) {
                    m_records[i].closedAt = standin::nowMs();
                    break;
                }
        }
        delete c;
        socket->deleteLater();
    }

    // Collects bytes until a whole request is there. Nothing is kept between calls but the buffer,
    // so the head is parsed again on each arrival until the body is complete.
    void onRead(QTcpSocket *socket)
    {
        Conn *c = m_live.value(socket);
        if (!c)
            return;
        c->buffer += socket->readAll();
        if (c->busy)
            return; // one request a connection; the rest is ignored
        const int headEnd = c->buffer.indexOf("\r\n\r\n");
        if (headEnd < 0) {
            if (c->buffer.size() > kMaxHead)
                reject(c, 431);
            return;
        }
        SimHttpRequest req;
        const QList<QByteArray> lines = c->buffer.left(headEnd).split('\n');
        // Exactly three parts are accepted: "GET /a?b=1 HTTP/1.1" gives path "/a" and query "b=1".
        // A doubled space makes an empty fourth part and is answered with 400.
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        if (first.size() != 3) {
            reject(c, 400);
            return;
        }
        req.method = first.at(0);
        req.target = first.at(1);
        req.version = first.at(2);
        const int q = req.target.indexOf('?');
        req.path = q < 0 ? req.target : req.target.left(q);
        req.query = q < 0 ? QByteArray() : req.target.mid(q + 1);
        for (int i = 1; i < lines.size(); ++i) {
            QByteArray line = lines.at(i);
            if (line.endsWith('\r'))
                line.chop(1);
            // A line without a colon, or with nothing before it, is no header.
            const int colon = line.indexOf(':');
            if (colon <= 0) {
                reject(c, 400);
                return;
            }
            req.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
        }
        // The body's end is found through Content-Length alone, so other framings are turned down.
        if (!req.header("Transfer-Encoding").isNull()) {
            reject(c, 501);
            return;
        }
        qint64 length = 0;
        const QByteArray lengthText = req.header("Content-Length");
        if (!lengthText.isNull()) {
            bool ok = false;
            length = lengthText.toLongLong(&ok);
            if (!ok || length < 0 || length > kMaxBody) {
                reject(c, 400);
                return;
            }
        }
        // The 4 is the blank line's "\r\n\r\n". With the head ending at 100 and a length of 10,
        // the request is complete at 114 bytes; whatever comes after is in neither raw nor body.
        const qint64 total = headEnd + 4 + length;
        if (c->buffer.size() < total)
            return;
        req.raw = c->buffer.left(total);
        req.body = c->buffer.mid(headEnd + 4, length);
        req.time = standin::nowMs();
        req.address = c->address;
        req.port = c->port;
        req.connection = c->id;
        req.peer = peerOf(socket);
        // From here on, further bytes of this connection are dropped.
        c->busy = true;
        {
            QMutexLocker lock(&m_mutex);
            for (int i = m_records.size() - 1; i >= 0; --i)
                if (m_records[i].id == c->id) {
                    ++m_records[i].requests;
                    break;
                }
        }
        // The mutex is released by now, so the handler may ask for the connection records without
        // locking against itself.
        SimReplyPlan plan = m_handler(req);
        if (plan.delayMs > 0) {
            // The socket may be deleted during the delay. The guard is then null, and carryOut
            // skips the sending but still runs afterReply.
            QPointer<QTcpSocket> guard(socket);
            QTimer::singleShot(standin::scaledMs(plan.delayMs), this,
                               [this, guard, plan] { carryOut(guard, plan); });
        } else {
            carryOut(socket, plan);
        }
    }

    // Answers a bad request without asking the handler. Callers return straight after, as the
    // connection is finished.
    void reject(Conn *c, int status)
    {
        c->busy = true;
        SimReplyPlan plan;
        plan.bytes = SimHttpServer::response(status, {}, QByteArray());
        carryOut(c->socket, plan);
    }

    void carryOut(QTcpSocket *socket, const SimReplyPlan &plan)
    {
        // A socket no longer in m_live has disconnected, so there is nothing to send to.
        Conn *c = socket ? m_live.value(socket) : nullptr;
        if (c) {
            switch (plan.mode) {
            case SimReplyPlan::Reply: {
                if (plan.fillBytes != 0 || plan.dripMs > 0 || plan.hold) {
                    // Stored before the feeder is made, because its constructor may already finish
                    // the reply and call fed. If the client leaves first, onGone runs it instead.
                    c->afterReply = plan.afterReply;
                    new ReplyFeeder(socket, plan, [this, socket, hold = plan.hold] { fed(socket, hold); });
                    return;
                }
                // Set before the disconnect, which may end in onGone and delete c. Bytes already
                // written are still sent, as disconnectFromHost waits for them.
                c->answered = true;
                socket->write(plan.sendBytes >= 0 ? plan.bytes.left(int(plan.sendBytes)) : plan.bytes);
                socket->disconnectFromHost();
                break;
            }
            // Stays busy and unanswered, so the connection remains until the client leaves or it
            // is aborted.
            case SimReplyPlan::Hang:
                break;
            case SimReplyPlan::Close:
                c->answered = true;
                socket->disconnectFromHost();
                break;
            case SimReplyPlan::Reset: {
                c->answered = true;
                // Lingering with a time of 0 makes closing the socket send a reset instead of the
                // normal end. It has to be set while the descriptor is still open, so before
                // abort.
                struct linger l = {1, 0};
                ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &l, sizeof l);
                socket->abort();
                break;
            }
            }
        }
        // Reached by all plans except paced replies, which returned above and run theirs from fed
        // or onGone.
        if (plan.afterReply)
            QTimer::singleShot(0, this, plan.afterReply);
    }

    // A fed reply is written to its end.
    void fed(QTcpSocket *socket, bool hold)
    {
        Conn *c = m_live.value(socket);
        if (!c)
            return;
        if (c->afterReply)
            QTimer::singleShot(0, this, std::exchange(c->afterReply, nullptr));
        // One held open stays for a router going down to cut.
        c->answered = !hold;
    }

    SimHttpServer::Handler m_handler;
    SimHttpServer::AcceptFilter m_acceptFilter;
    QHash<QString, QTcpServer *> m_servers;
    QHash<QTcpSocket *, Conn *> m_live;
    qint64 m_nextId = 0;
    mutable QMutex m_mutex;
    QList<SimConnection> m_records;

    friend class SimHttpServer;
};

namespace {
// Qt orders a posted event before its delivery only through locks of its
// own, which ThreadSanitizer cannot see (Qt is built without it): calls are
// carried by an event whose hand-over is announced to it, and answered
// through a promise, which it sees.
void handOff(const void *key)
{
#if defined(__SANITIZE_THREAD__)
    // Pairs with the acquire in takeOver on the same event address, so that writes made before
    // posting count as seen by the receiver.
    __tsan_release(const_cast<void *>(key));
#else
    (void)key;
#endif
}

void takeOver(const void *key)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(const_cast<void *>(key));
#else
    (void)key;
#endif
}

class CallEvent : public QEvent
{
public:
    explicit CallEvent(std::function<void()> f) : QEvent(QEvent::User), call(std::move(f)) {}
    std::function<void()> call;
};

class CallRunner : public QObject
{
public:
    bool event(QEvent *e) override
    {
        // Comes before anything is read from the event, its type included.
        takeOver(e);
        if (e->type() != QEvent::User)
            return QObject::event(e);
        static_cast<CallEvent *>(e)->call();
        return true;
    }
};

// Runs f on the runner's thread and returns its result.
template <typename F>
auto onWorker(QObject *runner, F f) -> decltype(f())
{
    using R = decltype(f());
    // Posting from the runner's own thread and then waiting would block the very thread that has
    // to deliver the event.
    if (QThread::currentThread() == runner->thread())
        return f();
    std::promise<R> done;
    std::future<R> result = done.get_future();
    // f and done are captured by reference, which holds because get blocks this function until the
    // call has set its result.
    auto *event = new CallEvent([&f, &done] {
        if constexpr (std::is_void_v<R>) {
            f();
            done.set_value();
        } else {
            done.set_value(f());
        }
    });
    // Announced before posting: from postEvent on the event belongs to Qt, and the other thread
    // may already have run and deleted it.
    handOff(event);
    QCoreApplication::postEvent(runner, event);
    return result.get();
}
} // namespace

SimHttpServer::SimHttpServer(Handler handler, AcceptFilter acceptFilter)
    : m_thread(new QThread), m_worker(new SimHttpWorker(std::move(handler), std::move(acceptFilter))),
      m_runner(new CallRunner)
{
    m_thread->setObjectName(QStringLiteral("sim-http"));
    m_worker->moveToThread(m_thread);
    m_runner->moveToThread(m_thread);
    m_thread->start();
}

SimHttpServer::~SimHttpServer()
{
    // The order matters: stop and delete need the running event loop, so the thread quits only
    // after them, and the runner is deleted once the thread has ended.
    SimHttpWorker *w = m_worker;
    onWorker(m_runner, [w] { w->stop(); });
    // The worker, its sockets and its timers go on their own thread; the
    // call is delivered to the runner, not to the object being deleted.
    onWorker(m_runner, [w] { delete w; });
    m_thread->quit();
    m_thread->wait();
    delete m_runner;
    delete m_thread;
}

int SimHttpServer::listen(const QString &address, int port)
{
    SimHttpWorker *w = m_worker;
    return onWorker(m_runner, [w, address, port] { return w->listen(address, port); });
}

void SimHttpServer::unlisten(const QString &address, int port)
{
    SimHttpWorker *w = m_worker;
    onWorker(m_runner, [w, address, port] { w->unlisten(address, port); });
}

bool SimHttpServer::isListening(const QString &address, int port) const
{
    SimHttpWorker *w = m_worker;
    return onWorker(m_runner, [w, address, port] { return w->isListening(address, port); });
}

void SimHttpServer::abortPending(const QString &address)
{
    SimHttpWorker *w = m_worker;
    onWorker(m_runner, [w, address] { w->abortPending(address); });
}

QList<SimConnection> SimHttpServer::connections(const QString &address) const
{
    // Read on the caller's thread, without waiting for the server's, since the records have their
    // own mutex.
    return m_worker->connections(address);
}

int SimHttpServer::openConnections(const QString &address) const
{
    int n = 0;
    for (const SimConnection &c : m_worker->connections(address))
        if (c.closedAt == 0)
            ++n;
    return n;
}

void SimHttpServer::clearConnections()
{
    m_worker->clearConnections();
}

QThread *SimHttpServer::thread() const
{
    return m_thread;
}

// Returns at once, so the callback is captured by value. The timer is started on the server's
// thread with the worker as its context, so calls still pending when the worker is deleted do not
// run.
void SimHttpServer::runLater(qint64 realMs, std::function<void()> f)
{
    SimHttpWorker *w = m_worker;
    auto *event = new CallEvent([w, realMs, f] { QTimer::singleShot(int(qMax<qint64>(0, realMs)), w, f); });
    handOff(event);
    QCoreApplication::postEvent(m_runner, event);
}

QByteArray SimHttpServer::reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Payload Too Large";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

QByteArray SimHttpServer::response(int status, const SimHeaders &headers, const QByteArray &body,
                                   const QByteArray &reason)
{
    // A null reason takes the standard phrase, while an empty one that is not null is kept as it
    // is.
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' '
                     + (reason.isNull() ? reasonPhrase(status) : reason) + "\r\n";
    bool haveLength = false;
    for (const auto &h : headers) {
        out += h.first + ": " + h.second + "\r\n";
        haveLength = haveLength || h.first.compare("Content-Length", Qt::CaseInsensitive) == 0;
    }
    // A length given by the caller stands, even if it differs from the body. Otherwise the size is
    // used, so "ok" gets 2.
    if (!haveLength)
        out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    out += body;
    return out;
}

namespace SimAddress {

namespace {
// Starts at 2, so next gives 2 to 199 in the block and leaves 200 to 249 to silent.
std::atomic<int> g_next{2};

QString prefix()
{
    // Process id 12345 gives 10 + 48 = 58 and 57, so "127.58.57.". The second number stays within
    // 10 to 249, clear of the 250 to 254 that next falls back to. Ids 61440 apart share a block.
    const qint64 pid = ::getpid();
    const int a = 10 + int((pid >> 8) % 240);
    const int b = int(pid & 0xff);
    return QStringLiteral("127.%1.%2.").arg(a).arg(b);
}
} // namespace

QString blockPrefix()
{
    static const QString p = prefix();
    return p;
}

QString next()
{
    const int n = g_next.fetch_add(1);
    if (n <= 199)
        return blockPrefix() + QString::number(n);
    // Past the block: other blocks, where a failed bind makes the caller move on.
    const int k = n - 200;
    return QStringLiteral("127.%1.%2.%3").arg(250 + (k / 50000) % 5).arg((k / 200) % 250).arg(2 + k % 200);
}

QString silent(int index)
{
    // An index out of range is moved to the nearest end: 60 gives 249, the same address as 49.
    return blockPrefix() + QString::number(200 + qBound(0, index, 49));
}

} // namespace SimAddress
