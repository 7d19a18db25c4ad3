// HTTP plumbing shared by the simulators: a server with a thread of its own
// that listens on loopback addresses, reads whole requests and carries out
// the reply plan its handler returns (answer, delay, hang, close, reset).
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>

using SimHeaders = QList<QPair<QByteArray, QByteArray>>;

// One request as it came off the wire.
struct SimHttpRequest
{
    qint64 time = 0; // ms since the epoch when it was complete
    QString address; // the local address it reached
    int port = 0;
    qint64 connection = 0; // id of its connection (SimConnection::id)
    QString peer;          // "address:port" of the client
    QByteArray method;
    QByteArray target; // as sent: path and query
    QByteArray path;
    QByteArray query;
    QByteArray version;
    SimHeaders headers; // in order, names as sent
    QByteArray raw;     // request line, headers and body, byte for byte
    QByteArray body;

    // The first header of that name (case-insensitive); null when absent.
    QByteArray header(const QByteArray &name) const;
    QJsonObject toJson() const;
};

// What the server does with a request.
struct SimReplyPlan
{
    enum Mode {
        Reply, // send bytes (or the first sendBytes of them), then close
        Hang,  // send nothing, keep the connection open
        Close, // close without a reply
        Reset  // reset the connection without a reply
    };
    Mode mode = Reply;
    qint64 delayMs = 0; // simulator time; the server scales it
    QByteArray bytes;   // the response, or its start when a body follows
    qint64 sendBytes = -1; // Reply: only the first sendBytes of bytes
    // Reply: after bytes, a body made on the fly and never held whole:
    // fillBytes (-1: without end) of fill repeated ("x" when empty), then
    // tail; written as fast as the client reads.
    QByteArray fill;
    qint64 fillBytes = 0;
    QByteArray tail;
    // Reply: a slow drip. The first dripFrom bytes (-1: the head, through its
    // blank line) go at once, the rest dripBytes at a time, one piece every
    // dripMs (simulator time); dripMs 0: no drip.
    qint64 dripBytes = 0;
    qint64 dripMs = 0;
    qint64 dripFrom = 0;
    // Reply: the connection stays open once everything was written.
    bool hold = false;
    // Runs on the server's thread once the plan was carried out, a paced
    // reply once it is out (also when the client left before).
    std::function<void()> afterReply;
};

struct SimConnection
{
    qint64 id = 0;
    QString address;
    int port = 0;
    QString peer;
    qint64 openedAt = 0;
    qint64 closedAt = 0; // 0 while open
    int requests = 0;
    QJsonObject toJson() const;
};

class SimHttpWorker;
class QObject;
class QThread;

class SimHttpServer
{
public:
    // Called on the server's thread for every complete request.
    using Handler = std::function<SimReplyPlan(const SimHttpRequest &)>;
    // Called on the server's thread for every new connection; true closes
    // it at once, before anything of the request is read.
    using AcceptFilter = std::function<bool(const QString &address, int port)>;

    explicit SimHttpServer(Handler handler, AcceptFilter acceptFilter = AcceptFilter());
    ~SimHttpServer();

    // Listens on address:port (0: any free port). Returns the port, or -1.
    int listen(const QString &address, int port);
    // Stops listening on address:port (port 0: every port of the address);
    // later connections are refused. Open connections stay.
    void unlisten(const QString &address, int port = 0);
    bool isListening(const QString &address, int port) const;
    // Aborts the connections of an address (every one when empty) that
    // wait for an answer.
    void abortPending(const QString &address = QString());

    QList<SimConnection> connections(const QString &address = QString()) const;
    int openConnections(const QString &address = QString()) const;
    void clearConnections();

    QThread *thread() const;
    // Runs f on the server's thread after realMs (already scaled).
    void runLater(qint64 realMs, std::function<void()> f);

    static QByteArray reasonPhrase(int status);
    // A complete response with Content-Length and "Connection: close".
    static QByteArray response(int status, const SimHeaders &headers, const QByteArray &body,
                               const QByteArray &reason = QByteArray());

private:
    SimHttpServer(const SimHttpServer &) = delete;
    SimHttpServer &operator=(const SimHttpServer &) = delete;
    QThread *m_thread;
    SimHttpWorker *m_worker;
    QObject *m_runner; // runs calls of other threads on m_thread
};

// Loopback addresses of this process: a block derived from the process id,
// so that tests running in parallel do not meet on the same address.
namespace SimAddress {
// The next address of the block (127.A.B.2 and up); each call a new one.
QString next();
// An address of the block that the simulators never hand out (nobody
// listens there): index 0..49.
QString silent(int index = 0);
// "127.A.B." of this process.
QString blockPrefix();
} // namespace SimAddress
