// Time of the three probe actions (DeviceInfo GetInfo, WLANConfiguration
// GetInfo, DeviceInfo GetSysUpTime) through the SOAP client against the
// router simulator on loopback, beside curl sending the same three POSTs.
//   bench_soap [ROUNDS]   (default 40)
#include "base/AsyncOp.h"
#include "bench/BenchSim.h"
#include "router/BasicSoapOp.h"
#include "sim/lib/RouterSim.h"
#include "router/SoapCore.h"
#include "router/SoapReply.h"
#include "tests/support/BenchStats.h"
#include "tests/support/RouterOpsKit.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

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

} // namespace

int main(int argc, char **argv)
{
    SimBench bench("bench_soap", argc, argv, 40);
    if (bench.router.isEmpty())
        return 1;
    const QTemporaryDir &root = bench.root.dir;
    const int rounds = bench.count;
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
    QStringList one = curlArgs.mid(0, curlArgs.indexOf(QStringLiteral("--next")));
    one[one.indexOf(QStringLiteral("/dev/null"))] = replyFile;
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
                "  the rest (HTTP client, its thread hop, event loop, log lines, simulator) %.3f ms\n",
                envelopeMs, walkMs, c - envelopeMs - walkMs);
    std::printf("  requests seen by the simulator: %d\n", sim.requestCount(router));
    return 0;
}
