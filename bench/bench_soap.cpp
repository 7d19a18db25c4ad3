// Time of the three probe actions (DeviceInfo GetInfo, WLANConfiguration
// GetInfo, DeviceInfo GetSysUpTime) through the SOAP client against the
// router simulator on loopback, beside curl sending the same three POSTs;
// then where a client round's time goes: CPU and wake-ups per thread, each
// request right after curl's process and right after a client round, the
// client with its log file open, the same bytes sent by a plain socket on
// this thread (no network access manager, no thread hop) and by a bare
// network access manager, one queued call to another thread and back, and
// client and curl against a trivial server (the simulator's own share).
//   bench_soap [ROUNDS] [--wire FILE]   (default 40)
//   --wire FILE  writes the client's three requests of one round as the
//                simulator read them (request line, headers, body), the
//                router's address written as ROUTER, to compare before and
//                after a change
#include "base/AsyncOp.h"
#include "base/Logger.h"
#include "bench/BenchSim.h"
#include "router/BasicSoapOp.h"
#include "sim/lib/RouterSim.h"
#include "sim/lib/SimHttp.h"
#include "router/SoapCore.h"
#include "router/SoapReply.h"
#include "tests/support/BenchStats.h"
#include "tests/support/RouterOpsKit.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QTcpSocket>
#include <QThread>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <thread>

namespace {

struct Call
{
    const char *service;
    const char *action;
};
const Call kProbe[] = {{"DeviceInfo", "GetInfo"}, {"WLANConfiguration", "GetInfo"}, {"DeviceInfo", "GetSysUpTime"}};

bool runClient(SoapCore &core)
{
    for (const Call &c : kProbe) {
        AsyncOp *op = core.invoke(QString::fromLatin1(c.service), QString::fromLatin1(c.action));
        const bool ok = RouterOpsKit::waitStatus(op, 10000) == StatusOk;
        delete op;
        if (!ok)
            return false;
    }
    return true;
}

// Runs curl once; its wall time and the sum of its three transfer times.
bool runCurl(const QStringList &args, double *wallMs, double *transferMs)
{
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.start(QStringLiteral("curl"), args);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return false;
    *wallMs = t.nsecsElapsed() / 1e6;
    *transferMs = 0;
    for (const QByteArray &line : p.readAllStandardOutput().split('\n'))
        if (!line.trimmed().isEmpty())
            *transferMs += line.trimmed().toDouble() * 1000.0;
    return true;
}

struct ThreadUse
{
    double cpuMs = 0;
    double wakeUps = 0; // voluntary context switches: each a sleep and a wake-up
};

// CPU time and wake-ups of each thread of this process so far, summed by
// thread name, from the scheduler's statistics.
std::map<QByteArray, ThreadUse> threadUse()
{
    std::map<QByteArray, ThreadUse> out;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        QFile sched(tasks.filePath(tid + QStringLiteral("/schedstat")));
        QFile status(tasks.filePath(tid + QStringLiteral("/status")));
        if (!comm.open(QIODevice::ReadOnly) || !sched.open(QIODevice::ReadOnly)
            || !status.open(QIODevice::ReadOnly))
            continue;
        ThreadUse &use = out[comm.readAll().trimmed()];
        use.cpuMs += sched.readAll().split(' ').value(0).toDouble() / 1e6;
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:"))
                use.wakeUps += line.mid(24).trimmed().toDouble();
    }
    return out;
}

// A trivial HTTP server on a thread of its own: reads one request (headers
// and a Content-Length body), writes fixed bytes, closes. The floor of what
// any server adds to a round.
class FloorServer
{
public:
    explicit FloorServer(const QByteArray &reply) : m_reply(reply) {}
    ~FloorServer()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool listen(const QString &address, quint16 port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        if (::inet_pton(AF_INET, address.toLatin1().constData(), &a.sin_addr) != 1
            || (ntohl(a.sin_addr.s_addr) >> 24) != 127)
            return false;
        if (::bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(m_fd, 16) != 0)
            return false;
        m_thread = std::thread([this] { run(); });
        return true;
    }

private:
    void run()
    {
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int c = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                continue;
            QByteArray in;
            char buf[4096];
            qsizetype want = -1;
            while (want < 0 || in.size() < want) {
                const ssize_t n = ::read(c, buf, sizeof buf);
                if (n <= 0)
                    break;
                in.append(buf, n);
                const qsizetype end = in.indexOf("\r\n\r\n");
                if (want < 0 && end >= 0) {
                    const qsizetype at = in.toLower().indexOf("content-length:");
                    want = end + 4 + (at >= 0 ? in.mid(at + 15, end - at - 15).split('\r').first().trimmed().toLongLong() : 0);
                }
            }
            for (qsizetype done = 0; done < m_reply.size();) {
                const ssize_t n = ::write(c, m_reply.constData() + done, size_t(m_reply.size() - done));
                if (n <= 0)
                    break;
                done += n;
            }
            ::close(c);
        }
    }
    QByteArray m_reply;
    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// The client's own request bytes sent by a socket of this thread, read to
// the server's close: an exchange without the network access manager.
bool plainExchange(const QString &address, const QByteArray &request)
{
    QTcpSocket s;
    QEventLoop loop;
    QObject::connect(&s, &QTcpSocket::connected, [&] { s.write(request); });
    QObject::connect(&s, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
    QObject::connect(&s, &QTcpSocket::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    s.connectToHost(address, 5000);
    loop.exec();
    const QByteArray reply = s.readAll();
    return reply.startsWith("HTTP/1.1 200");
}

// The same request through a network access manager of its own, without the
// SOAP client's operations around it: what the manager alone takes.
bool bareExchange(QNetworkAccessManager &manager, const QUrl &url, const QByteArray &soapAction,
                  const QByteArray &body)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("text/xml; charset=utf-8"));
    request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    request.setRawHeader("accept", "text/xml");
    request.setRawHeader("soapaction", soapAction);
    request.setRawHeader("connection", "close");
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply = manager.post(request, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    const bool ok = reply->isFinished() && reply->error() == QNetworkReply::NoError && !reply->readAll().isEmpty();
    delete reply;
    return ok;
}

// One queued call to a thread of its own and one back, as the network
// access manager's thread and the client's thread hand work to each other.
double threadRoundTripMs(int reps)
{
    QThread worker;
    worker.start();
    QObject far;
    far.moveToThread(&worker);
    QObject near;
    std::vector<double> trips;
    for (int i = 0; i < reps; ++i) {
        QEventLoop loop;
        QElapsedTimer t;
        t.start();
        QMetaObject::invokeMethod(&far, [&] {
            QMetaObject::invokeMethod(&near, [&] { loop.quit(); }, Qt::QueuedConnection);
        }, Qt::QueuedConnection);
        loop.exec();
        trips.push_back(t.nsecsElapsed() / 1e6);
    }
    worker.quit();
    worker.wait();
    return median(trips);
}

struct Figures
{
    std::vector<double> client, curlTransfer;
    double median() const { return ::median(client); }
};

// Alternating rounds of the client and curl against core's host.
bool runRounds(SoapCore &core, const QStringList &curlArgs, int rounds, Figures *f)
{
    double wall = 0, transfer = 0;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        t.start();
        if (!runClient(core))
            return false;
        f->client.push_back(t.nsecsElapsed() / 1e6);
        if (curlArgs.isEmpty())
            continue;
        if (!runCurl(curlArgs, &wall, &transfer))
            return false;
        f->curlTransfer.push_back(transfer);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    SimBench bench("bench_soap", argc, argv, 40);
    if (bench.router.isEmpty())
        return 1;
    const QTemporaryDir &root = bench.root.dir;
    int rounds = 40;
    QString wireFile;
    for (int a = 1; a < argc; ++a) {
        if (qstrcmp(argv[a], "--wire") == 0 && a + 1 < argc)
            wireFile = QString::fromLocal8Bit(argv[++a]);
        else
            rounds = qMax(1, atoi(argv[a]));
    }
    const QString &router = bench.router;
    RouterSim &sim = bench.sim;
    SoapCore core;
    core.setHost(router);

    // curl gets byte-for-byte the client's envelopes and headers.
    QStringList curlArgs;
    const QString url = QStringLiteral("http://%1:5000/soap/server_sa/").arg(router);
    int i = 0;
    for (const Call &c : kProbe) {
        const QString urn = QStringLiteral("urn:Pendrax-ROUTER:service:%1:1").arg(QLatin1String(c.service));
        const QString file = root.filePath(QStringLiteral("body%1.xml").arg(i++));
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        f.write(BasicSoapOp::buildEnvelope(core.sessionId(), urn, QLatin1String(c.action), {}, {}).toUtf8());
        f.close();
        if (!curlArgs.isEmpty())
            curlArgs << QStringLiteral("--next");
        curlArgs << QStringLiteral("-s") << QStringLiteral("-o") << QStringLiteral("/dev/null")
                 << QStringLiteral("--noproxy") << QStringLiteral("*") << QStringLiteral("-f")
                 << QStringLiteral("-w") << QStringLiteral("%{time_total}\n")
                 << QStringLiteral("-H") << QStringLiteral("Content-Type: text/xml; charset=utf-8")
                 << QStringLiteral("-H") << QStringLiteral("accept: text/xml")
                 << QStringLiteral("-H") << QStringLiteral("soapaction: \"%1#%2\"").arg(urn, QLatin1String(c.action))
                 << QStringLiteral("-H") << QStringLiteral("connection: close")
                 << QStringLiteral("--data-binary") << (QLatin1Char('@') + file) << url;
    }

    // One warm-up round each.
    double wall = 0, transfer = 0;
    if (!runClient(core) || !runCurl(curlArgs, &wall, &transfer)) {
        std::fprintf(stderr, "bench_soap: a warm-up round failed\n");
        return 1;
    }
    std::vector<double> client, curl, curlTransfer;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        t.start();
        if (!runClient(core))
            return 1;
        client.push_back(t.nsecsElapsed() / 1e6);
        if (!runCurl(curlArgs, &wall, &transfer))
            return 1;
        curl.push_back(wall);
        curlTransfer.push_back(transfer);
    }
    // Stages of the client's own work per round, apart from the network: the
    // three envelopes built and the three replies walked (a reply as the
    // simulator sends it, fetched once with curl).
    const QString replyFile = root.filePath(QStringLiteral("reply.xml"));
    const QString replyHeadFile = root.filePath(QStringLiteral("reply.head"));
    QStringList one = curlArgs.mid(0, curlArgs.indexOf(QStringLiteral("--next")));
    one[one.indexOf(QStringLiteral("/dev/null"))] = replyFile;
    one.prepend(replyHeadFile);
    one.prepend(QStringLiteral("-D"));
    if (!runCurl(one, &wall, &transfer))
        return 1;
    QFile rf(replyFile);
    if (!rf.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray reply = rf.readAll();
    const int reps = 2000;
    QElapsedTimer stage;
    stage.start();
    // Keeps the loops from being dropped.
    static volatile int sink = 0;
    for (int r = 0; r < reps; ++r)
        for (const Call &c : kProbe)
            sink += BasicSoapOp::buildEnvelope(core.sessionId(),
                                               QStringLiteral("urn:Pendrax-ROUTER:service:%1:1").arg(QLatin1String(c.service)),
                                               QLatin1String(c.action), {}, {})
                        .size();
    const double envelopeMs = stage.nsecsElapsed() / 1e6 / reps;
    stage.restart();
    for (int r = 0; r < 3 * reps; ++r) {
        QString code;
        QVariantMap fields;
        sink += SoapReply::walkBody(reply, &code, &fields);
    }
    const double walkMs = stage.nsecsElapsed() / 1e6 / reps;

    const double c = median(client), k = median(curl), x = median(curlTransfer);
    std::printf("three probe actions, %d rounds, median per round:\n", rounds);
    std::printf("  SoapCore            %8.3f ms\n", c);
    std::printf("  curl, whole process %8.3f ms (three POSTs)\n", k);
    std::printf("  curl, transfers     %8.3f ms (sum of its three time_total)\n", x);
    std::printf("  ratio SoapCore/curl process:   %.2f\n", k > 0 ? c / k : 0.0);
    std::printf("  ratio SoapCore/curl transfers: %.2f\n", x > 0 ? c / x : 0.0);
    std::printf("  of a SoapCore round: three envelopes built %.3f ms, three replies walked %.3f ms,\n"
                "  the rest (HTTP client, its thread hop, event loop, simulator; no log open) %.3f ms\n",
                envelopeMs, walkMs, c - envelopeMs - walkMs);
    std::printf("  requests seen by the simulator: %d\n", sim.requestCount(router));

    // The client's three requests of one round, as the simulator read them.
    sim.clearRequests();
    if (!runClient(core))
        return 1;
    QList<QByteArray> wire;
    for (const RouterSimRequest &req : sim.requests(router))
        wire << req.raw;
    if (!wireFile.isEmpty()) {
        QFile w(wireFile);
        if (!w.open(QIODevice::WriteOnly))
            return 1;
        for (const QByteArray &raw : wire)
            w.write(QByteArray(raw).replace(router.toLatin1(), "ROUTER") + "\n----\n");
    }

    std::printf("where a SoapCore round goes, %d rounds each, median per round:\n", rounds);
    // CPU and wake-ups of each thread over client rounds alone.
    const std::map<QByteArray, ThreadUse> useBefore = threadUse();
    Figures alone;
    if (!runRounds(core, {}, rounds, &alone))
        return 1;
    const std::map<QByteArray, ThreadUse> useAfter = threadUse();
    double sum = 0;
    for (const auto &entry : useAfter) {
        const auto before = useBefore.find(entry.first);
        const ThreadUse was = before == useBefore.end() ? ThreadUse() : before->second;
        const double cpu = (entry.second.cpuMs - was.cpuMs) / rounds;
        const double wakeUps = (entry.second.wakeUps - was.wakeUps) / rounds;
        sum += cpu;
        if (cpu >= 0.005)
            std::printf("  thread %-16s CPU %6.3f ms, %5.1f wake-ups per round\n",
                        entry.first.constData(), cpu, wakeUps);
    }
    std::printf("  all threads             CPU %6.3f ms per round; SoapCore alone %.3f ms\n", sum,
                alone.median());

    // Each request of a round right after curl's process and right after
    // another client round: what the side-by-side run adds to the client.
    {
        std::vector<double> afterCurl[3], afterRound[3];
        double wallMs = 0, transferMs = 0;
        for (int r = 0; r < rounds; ++r) {
            for (int pass = 0; pass < 2; ++pass) {
                if (pass == 0 && !runCurl(curlArgs, &wallMs, &transferMs))
                    return 1;
                for (int i = 0; i < 3; ++i) {
                    QElapsedTimer t;
                    t.start();
                    AsyncOp *op = core.invoke(QString::fromLatin1(kProbe[i].service),
                                              QString::fromLatin1(kProbe[i].action));
                    const bool ok = RouterOpsKit::waitStatus(op, 10000) == StatusOk;
                    delete op;
                    if (!ok)
                        return 1;
                    (pass == 0 ? afterCurl : afterRound)[i].push_back(t.nsecsElapsed() / 1e6);
                }
            }
        }
        std::printf("  requests 1, 2, 3 after curl's process %.3f %.3f %.3f ms, after a round %.3f %.3f %.3f ms\n",
                    median(afterCurl[0]), median(afterCurl[1]), median(afterCurl[2]),
                    median(afterRound[0]), median(afterRound[1]), median(afterRound[2]));
    }

    // The same rounds with the log file open: two lines per request.
    {
        Logger logger;
        logger.open(root.filePath(QStringLiteral("zavmo.log")));
        Figures logged;
        if (!runRounds(core, {}, rounds, &logged))
            return 1;
        std::printf("  SoapCore, log file open %6.3f ms (%s)\n", logged.median(),
                    qPrintable(QDir(root.path()).canonicalPath()));
    }

    // The client's own bytes, sent by a socket of this thread.
    std::vector<double> plain;
    for (int r = 0; r < rounds && wire.size() == 3; ++r) {
        QElapsedTimer t;
        t.start();
        for (const QByteArray &raw : wire)
            if (!plainExchange(router, raw))
                return 1;
        plain.push_back(t.nsecsElapsed() / 1e6);
    }
    std::printf("  plain socket, same bytes %6.3f ms (no network access manager, no thread hop)\n",
                median(plain));

    // The same requests through a bare network access manager.
    std::vector<double> bare;
    {
        QNetworkAccessManager manager;
        manager.setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        QList<QByteArray> bodies, actions;
        for (const Call &c : kProbe) {
            const QString urn = QStringLiteral("urn:Pendrax-ROUTER:service:%1:1").arg(QLatin1String(c.service));
            bodies << BasicSoapOp::buildEnvelope(core.sessionId(), urn, QLatin1String(c.action), {}, {}).toUtf8();
            actions << QStringLiteral("\"%1#%2\"").arg(urn, QLatin1String(c.action)).toUtf8();
        }
        for (int r = 0; r < rounds; ++r) {
            QElapsedTimer t;
            t.start();
            for (int i = 0; i < 3; ++i)
                if (!bareExchange(manager, QUrl(url), actions.at(i), bodies.at(i)))
                    return 1;
            bare.push_back(t.nsecsElapsed() / 1e6);
        }
    }
    std::printf("  bare network access manager, same requests %6.3f ms (no SOAP client around it)\n",
                median(bare));

    std::printf("  one queued call to another thread and back %6.3f ms\n", threadRoundTripMs(200));

    // A trivial server answering the simulator's reply bytes.
    QFile hf(replyHeadFile);
    if (!hf.open(QIODevice::ReadOnly))
        return 1;
    FloorServer floor(hf.readAll() + reply);
    const QString floorHost = SimAddress::next();
    if (!floor.listen(floorHost, 5000)) {
        std::fprintf(stderr, "bench_soap: the trivial server cannot listen\n");
        return 1;
    }
    QStringList floorArgs = curlArgs;
    for (QString &arg : floorArgs)
        if (arg == url)
            arg = QStringLiteral("http://%1:5000/soap/server_sa/").arg(floorHost);
    core.setHost(floorHost);
    Figures floored;
    if (!runRounds(core, floorArgs, rounds, &floored))
        return 1;
    const double fc = floored.median(), fk = median(floored.curlTransfer);
    std::printf("  trivial server: SoapCore %6.3f ms, curl transfers %6.3f ms, ratio %.2f\n", fc, fk,
                fk > 0 ? fc / fk : 0.0);
    std::printf("load average: %s\n", [] {
        QFile l(QStringLiteral("/proc/loadavg"));
        return l.open(QIODevice::ReadOnly) ? l.readAll().trimmed() : QByteArray("?");
    }().constData());
    return 0;
}
