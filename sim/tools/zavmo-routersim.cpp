// The router simulator as a process of its own, for the demo and the
// end-to-end tests. Usage in sim/README.md.
#include "sim/lib/RouterSim.h"
#include "sim/lib/SimControl.h"

#include <standin/machine.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>

#include <cstdio>

namespace {

// Runs simulated routers in one process, or, when the first argument is "ctl", acts as a client
// and never builds a simulator. The server path gathers routers and faults from the configuration
// and then the command line, starts the routers, adds the faults, and hands control requests to
// the simulator until serving ends. Faults are added only once the routers have started.
const char kUsage[] =
    "usage: zavmo-routersim [--config FILE] [--router ADDRESS|JSON]... [--fault JSON]...\n"
    "                       [--control SOCKET] [--record FILE]\n"
    "       zavmo-routersim ctl SOCKET COMMAND [key=value ...]\n";

// An address alone, or a configuration object; an empty object when the
// text is neither.
QJsonObject routerArg(const QString &text)
{
    // Only a leading brace selects JSON; other text is taken as an address unchecked. So the empty
    // object comes from broken JSON or a bare "{}".
    if (text.trimmed().startsWith(QLatin1Char('{')))
        return QJsonDocument::fromJson(text.toUtf8()).object();
    return {{QStringLiteral("address"), text}};
}

QString compact(const QJsonObject &o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.value(1) == QLatin1String("ctl"))
        return SimControl::runClient(args.mid(2));

    const QCommandLineOption routerOption(QStringLiteral("router"), QStringLiteral("one more router"),
                                          QStringLiteral("ADDRESS|JSON"));
    const QCommandLineOption faultOption(QStringLiteral("fault"), QStringLiteral("one more fault"), QStringLiteral("JSON"));
    SimToolOptions options("zavmo-routersim", kUsage, {routerOption, faultOption});
    const int parsed = options.parse(args);
    // Zero or more is an exit code and ends the program here; a negative result means carry on.
    if (parsed >= 0)
        return parsed;

    QJsonArray routers = options.configArrays("routers");
    QJsonArray faults = options.configArrays("faults");
    for (const QString &r : options.values(routerOption)) {
        const QJsonObject config = routerArg(r);
        if (config.isEmpty())
            return options.usageError(QStringLiteral("bad router ") + r);
        // Command line routers follow the configured ones: two configured and one given make
        // three, the given one last.
        routers.append(config);
    }
    for (const QString &f : options.values(faultOption))
        faults.append(QJsonDocument::fromJson(f.toUtf8()).object());
    const QString control = options.control(standin::objectsPath() + QStringLiteral("/routersim.ctl"));
    const QString record = options.record();

    SimControl::quitOnSignals();
    RouterSim sim;
    if (!record.isEmpty())
        sim.setRecordFile(record);
    QJsonArray addresses;
    for (const QJsonValue &r : routers) {
        const QString address = sim.addRouter(r.toObject());
        // An empty address means the router did not start. One failure ends the whole run with 1,
        // before any fault is added or control is served.
        if (address.isEmpty()) {
            std::fprintf(stderr, "zavmo-routersim: cannot start router %s\n", qPrintable(compact(r.toObject())));
            return 1;
        }
        addresses.append(address);
    }
    for (const QJsonValue &f : faults)
        if (sim.addFault(f.toObject()) < 0)
            return options.usageError(QStringLiteral("bad fault ") + compact(f.toObject()));
    // The handler holds a reference to sim, which lives on this stack frame, so it is valid only
    // while serve() runs.
    return SimControl::serve("zavmo-routersim", control, [&sim](const QJsonObject &c) { return sim.control(c); },
                             QJsonObject{{QStringLiteral("routers"), addresses}});
}
