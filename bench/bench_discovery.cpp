// Discovery latency: the wanted router on one gateway, routers that never
// answer (hang) on the others. Prints the time from the wanted router's
// third answer to the discovery's finished(), for several counts of silent
// gateways, as the median of several runs.
//   bench_discovery [RUNS]   (default 9; silent gateways 0, 1, 4 and 8)
//
// The third answer's time is when the simulator had the third request of the
// wanted router whole (it answers at once); both clocks are the wall clock in
// ms, so a figure carries up to 1 ms of rounding.
#include "base/AsyncOp.h"
#include "bench/BenchSim.h"
#include "router/Bean.h"
#include "sim/lib/RouterSim.h"
#include "tests/support/BenchStats.h"
#include "tests/support/RouterOpsKit.h"

#include <QDateTime>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

const int kPassMs = 5000;

using RouterOpsKit::setGateways;

// One discovery; the latency in ms, negative when it failed.
double runOnce(Bean &bean, RouterSim &sim, const QString &wanted, const QString &mac)
{
    sim.clearRequests();
    qint64 finishedAt = 0;
    std::unique_ptr<AsyncOp> op(bean.discoverRouterSoap(kPassMs, mac, 0, kPassMs));
    QObject::connect(op.get(), &AsyncOp::finished, [&] { finishedAt = QDateTime::currentMSecsSinceEpoch(); });
    if (RouterOpsKit::waitStatus(op.get(), 3 * kPassMs) != StatusOk || !finishedAt)
        return -1;
    qint64 thirdAt = 0;
    for (const RouterSimRequest &r : sim.requests(wanted))
        if (!r.repeat && r.action == QLatin1String("GetSysUpTime"))
            thirdAt = r.time;
    return thirdAt ? double(finishedAt - thirdAt) : -1;
}

} // namespace

int main(int argc, char **argv)
{
    SimBench bench("bench_discovery", argc, argv, 9);
    if (bench.router.isEmpty())
        return 1;
    RouterSim &sim = bench.sim;
    const int runs = bench.count;
    const QString &wanted = bench.router;
    QStringList silent;
    for (int i = 0; i < 8; ++i)
        silent.append(sim.addRouter({{"world", false}}));
    if (silent.contains(QString())) {
        SimBench::cannotListen("bench_discovery");
        return 1;
    }
    for (const QString &s : silent)
        sim.addFault({{"router", s}, {"kind", "hang"}, {"count", -1}});
    const QString mac = bench.mac();

    Bean bean(QStringLiteral("PlovaneInstance_4673"));
    if (!bean.init()) {
        std::fprintf(stderr, "bench_discovery: the platform did not initialise\n");
        return 1;
    }

    std::printf("from the wanted router's third answer to finished(), median of %d runs:\n", runs);
    for (int n : {0, 1, 4, 8}) {
        // The wanted router last, behind every silent one.
        QStringList gateways = silent.mid(0, n);
        gateways.append(wanted);
        setGateways(gateways);
        if (runOnce(bean, sim, wanted, mac) < 0) { // warm-up
            std::fprintf(stderr, "bench_discovery: discovery failed with %d silent gateways\n", n);
            return 1;
        }
        std::vector<double> ms;
        for (int r = 0; r < runs; ++r) {
            const double v = runOnce(bean, sim, wanted, mac);
            if (v < 0)
                return 1;
            ms.push_back(v);
        }
        const double m = median(ms);
        std::printf("  %d silent gateway(s)  %6.1f ms  (max %.1f ms; goal below 20 ms: %s)\n", n, m,
                    *std::max_element(ms.begin(), ms.end()), m < 20 ? "met" : "missed");
    }
    return 0;
}
