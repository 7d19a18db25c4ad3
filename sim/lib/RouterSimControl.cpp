// The control commands of the executable and the tests: a table from the
// command's name to the call it makes.
#include "sim/lib/RouterSimInternal.h"
#include "sim/lib/SimControl.h"

#include <QHash>
#include <QJsonArray>

#include <functional>

namespace {

using SimControl::fail;
using SimControl::ok;
// The command, and the router it names ("address", else "router").
using Command = std::function<QJsonObject(RouterSim &sim, const QJsonObject &c, const QString &address)>;

QJsonObject noRouterUnless(bool done)
{
    return done ? ok() : fail(QStringLiteral("no such router"));
}

// The object under `nested`, else the command's own fields without "cmd".
QJsonObject fieldsOf(QJsonObject c, const char *nested, bool *flat)
{
    // A missing key, a value that is not an object and an empty object all come back empty here,
    // so each of them selects the flat form.
    const QJsonObject inner = c.value(QLatin1String(nested)).toObject();
    *flat = inner.isEmpty();
    if (!*flat)
        return inner;
    // The parameter is a copy, so dropping "cmd" leaves the caller's command intact.
    c.remove(QStringLiteral("cmd"));
    return c;
}

// The table is built once, on the first call, and shared by every simulator. That works because
// the handlers capture nothing and get the simulator, the whole command and the resolved address
// as arguments. A new command needs only an entry here, since control() finds handlers by name
// alone.
const QHash<QString, Command> &commands()
{
    static const QHash<QString, Command> t = {
        {QStringLiteral("add"),
         [](RouterSim &sim, const QJsonObject &c, const QString &) {
             bool flat = false;
             QJsonObject config = fieldsOf(c, "config", &flat);
             // In the flat form "router" may stand for "address", so it is renamed to the
             // configuration field. If both are given, "address" stays and "router" is passed on
             // as a field of its own. A nested config is taken as written.
             if (flat && config.contains(QStringLiteral("router")) && !config.contains(QStringLiteral("address")))
                 config.insert(QStringLiteral("address"), config.take(QStringLiteral("router")));
             const QString a = sim.addRouter(config);
             // An empty address is the sign of failure, otherwise the reply carries the address
             // that addRouter returned.
             return a.isEmpty() ? fail(QStringLiteral("cannot add router")) : ok({{QStringLiteral("address"), a}});
         }},
        {QStringLiteral("remove"),
         [](RouterSim &sim, const QJsonObject &, const QString &address) {
             return noRouterUnless(sim.removeRouter(address));
         }},
        {QStringLiteral("routers"),
         [](RouterSim &sim, const QJsonObject &, const QString &) {
             QJsonArray a;
             for (const QString &r : sim.routers())
                 a.append(sim.router(r));
             return ok({{QStringLiteral("routers"), a}});
         }},
        {QStringLiteral("get"),
         [](RouterSim &sim, const QJsonObject &, const QString &address) {
             const QJsonObject s = sim.router(address);
             // An empty state object stands for an unknown router, so no separate lookup is
             // needed.
             return s.isEmpty() ? fail(QStringLiteral("no such router")) : ok({{QStringLiteral("router"), s}});
         }},
        {QStringLiteral("set"),
         [](RouterSim &sim, const QJsonObject &c, const QString &address) {
             bool flat = false;
             QJsonObject changes = fieldsOf(c, "changes", &flat);
             // In the flat form these two keys say which router to change and must not reach
             // setRouter as changes. Inside a nested "changes" object they are passed through.
             if (flat) {
                 changes.remove(QStringLiteral("address"));
                 changes.remove(QStringLiteral("router"));
             }
             return sim.setRouter(address, changes) ? ok() : fail(QStringLiteral("cannot set"));
         }},
        {QStringLiteral("fault"),
         [](RouterSim &sim, const QJsonObject &c, const QString &) {
             QJsonObject f = c;
             f.remove(QStringLiteral("cmd"));
             // FaultBook::add reads the target from "router"; an "address" left in place would end
             // up among the fault's params and the fault would apply to "*". When both are given,
             // "address" replaces "router", the same precedence as in control().
             if (f.contains(QStringLiteral("address")))
                 f.insert(QStringLiteral("router"), f.take(QStringLiteral("address")));
             const int id = sim.addFault(f);
             return id < 0 ? fail(QStringLiteral("bad fault")) : ok({{QStringLiteral("id"), id}});
         }},
        {QStringLiteral("unfault"),
         [](RouterSim &sim, const QJsonObject &c, const QString &) {
             // A missing id reads as 0, which matches no fault because FaultBook numbers them from
             // 1.
             return sim.removeFault(c.value(QStringLiteral("id")).toInt()) ? ok()
                                                                            : fail(QStringLiteral("no such fault"));
         }},
        {QStringLiteral("clear-faults"),
         [](RouterSim &sim, const QJsonObject &, const QString &address) {
             // The address may be empty here: FaultBook::clear takes an empty name to mean the
             // faults of all routers. The reply is ok even if there was nothing to clear.
             sim.clearFaults(address);
             return ok();
         }},
        {QStringLiteral("faults"),
         [](RouterSim &sim, const QJsonObject &, const QString &) { return ok({{QStringLiteral("faults"), sim.faults()}}); }},
        {QStringLiteral("requests"),
         [](RouterSim &sim, const QJsonObject &c, const QString &address) {
             const int since = c.value(QStringLiteral("since")).toInt(0);
             QJsonArray a;
             // The bound is exclusive, so a client can pass the last seq it has seen: with since 7
             // it gets 8 and later. Without "since" the bound is 0.
             for (const RouterSimRequest &r : sim.requests(address))
                 if (r.seq > since)
                     a.append(r.toJson());
             return ok({{QStringLiteral("requests"), a}});
         }},
        {QStringLiteral("clear-requests"),
         [](RouterSim &sim, const QJsonObject &, const QString &) {
             sim.clearRequests();
             return ok();
         }},
        {QStringLiteral("connections"),
         [](RouterSim &sim, const QJsonObject &, const QString &address) {
             QJsonArray a;
             for (const SimConnection &s : sim.connections(address))
                 a.append(s.toJson());
             return ok({{QStringLiteral("connections"), a}, {QStringLiteral("open"), sim.openConnections(address)}});
         }},
        {QStringLiteral("down"),
         [](RouterSim &sim, const QJsonObject &, const QString &address) {
             return noRouterUnless(sim.setUp(address, false));
         }},
        {QStringLiteral("up"),
         [](RouterSim &sim, const QJsonObject &, const QString &address) {
             return noRouterUnless(sim.setUp(address, true));
         }},
        {QStringLiteral("reboot"),
         [](RouterSim &sim, const QJsonObject &c, const QString &address) {
             // A missing or non-integer "ms" is passed as -1, which keeps it distinct from an
             // explicit 0.
             return noRouterUnless(sim.reboot(address, c.value(QStringLiteral("ms")).toInt(-1)));
         }},
    };
    return t;
}

} // namespace

// Looks up the handler by the exact, case-sensitive name and runs it synchronously, so the
// returned object is the handler's own reply or a failure naming the unknown command.
QJsonObject RouterSim::control(const QJsonObject &c)
{
    const QString cmd = c.value(QStringLiteral("cmd")).toString();
    // "router" is used only when "address" is missing or not a string; an empty "address" string
    // stays empty. With neither key the handlers receive an empty address.
    const QString address = c.value(QStringLiteral("address")).toString(c.value(QStringLiteral("router")).toString());
    // For an unknown name value() returns an empty std::function, which tests false below and is
    // therefore not called.
    const Command command = commands().value(cmd);
    return command ? command(*this, c, address) : fail(QStringLiteral("unknown command %1").arg(cmd));
}
