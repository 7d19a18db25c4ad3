// The plain HTTP server as a process of its own (update server, internet
// host) for the demo and the end-to-end tests. Usage in sim/README.md.
#include "sim/lib/HttpSim.h"
#include "sim/lib/SimControl.h"

#include <standin/machine.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>

#include <cstdio>

namespace {

const char kUsage[] =
    "usage: zavmo-httpsim [--config FILE] [--listen ADDRESS:PORT]... [--rule JSON]...\n"
    "                     [--control SOCKET] [--record FILE]\n"
    "       zavmo-httpsim ctl SOCKET COMMAND [key=value ...]\n";

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Handled before the options are parsed, as its arguments have a form of their own. value
    // gives an empty string when there is no argument.
    if (args.value(1) == QLatin1String("ctl"))
        return SimControl::runClient(args.mid(2));

    const QCommandLineOption listenOption(QStringLiteral("listen"), QStringLiteral("one more listen"),
                                          QStringLiteral("ADDRESS:PORT"));
    const QCommandLineOption ruleOption(QStringLiteral("rule"), QStringLiteral("one more rule"), QStringLiteral("JSON"));
    SimToolOptions options("zavmo-httpsim", kUsage, {listenOption, ruleOption});
    // A result of 0 or more is an exit code; a negative one means to carry on.
    const int parsed = options.parse(args);
    if (parsed >= 0)
        return parsed;

    QStringList listens;
    for (const QJsonValue &l : options.configArrays("listen"))
        listens.append(l.toString());
    QJsonArray rules = options.configArrays("rules");
    listens += options.values(listenOption);
    // Text that is not a JSON object becomes an empty object here and is left to addRule to judge.
    for (const QString &r : options.values(ruleOption))
        rules.append(QJsonDocument::fromJson(r.toUtf8()).object());
    // With nothing configured, one listener on any free loopback port.
    if (listens.isEmpty())
        listens.append(QStringLiteral("127.0.0.1:0"));
    const QString control = options.control(standin::objectsPath() + QStringLiteral("/httpsim.ctl"));
    const QString record = options.record();

    SimControl::quitOnSignals();
    HttpSim sim;
    // Set before the first listener opens, so that early requests find it in place.
    if (!record.isEmpty())
        sim.setRecordFile(record);
    QJsonArray bound;
    for (const QString &l : listens) {
        const int colon = l.lastIndexOf(QLatin1Char(':'));
        const QString address = colon > 0 ? l.left(colon) : l;
        const int port = colon > 0 ? l.mid(colon + 1).toInt() : 0;
        const int actual = sim.listen(address, port);
        if (actual < 0) {
            std::fprintf(stderr, "zavmo-httpsim: cannot listen on %s\n", qPrintable(l));
            return 1;
        }
        // Keeps the port really bound, so that whoever reads the list learns the one chosen for 0.
        bound.append(address + QLatin1Char(':') + QString::number(actual));
    }
    // One rule turned down ends the program with a usage error that quotes it.
    for (const QJsonValue &r : rules)
        if (sim.addRule(r.toObject()) < 0)
            return options.usageError(QStringLiteral("bad rule ")
                                      + QString::fromUtf8(QJsonDocument(r.toObject()).toJson(QJsonDocument::Compact)));
    // The callback refers to sim, which lives in main until serve has returned.
    return SimControl::serve("zavmo-httpsim", control, [&sim](const QJsonObject &c) { return sim.control(c); },
                             QJsonObject{{QStringLiteral("listen"), bound}});
}
