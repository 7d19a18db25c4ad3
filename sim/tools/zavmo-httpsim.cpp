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
void usage()
{
    std::fprintf(stderr,
                 "usage: zavmo-httpsim [--config FILE] [--listen ADDRESS:PORT]... [--rule JSON]...\n"
                 "                     [--control SOCKET] [--record FILE]\n"
                 "       zavmo-httpsim ctl SOCKET COMMAND [key=value ...]\n");
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (!args.isEmpty() && args.first() == QLatin1String("ctl"))
        return SimControl::runClient(args.mid(1));

    QStringList listens;
    QJsonArray rules;
    QString control = standin::objectsPath() + QStringLiteral("/httpsim.ctl");
    QString record;
    for (int i = 0; i < args.size(); ++i) {
        const QString a = args.at(i);
        const QString v = args.value(i + 1);
        if (i + 1 >= args.size()) {
            usage();
            return 2;
        }
        if (a == QLatin1String("--config")) {
            QString error;
            const QJsonObject c = SimControl::readJsonFile(v, &error);
            if (!error.isEmpty()) {
                std::fprintf(stderr, "zavmo-httpsim: %s\n", qPrintable(error));
                return 2;
            }
            for (const QJsonValue &l : c.value(QStringLiteral("listen")).toArray())
                listens.append(l.toString());
            for (const QJsonValue &r : c.value(QStringLiteral("rules")).toArray())
                rules.append(r);
            control = c.value(QStringLiteral("control")).toString(control);
            record = c.value(QStringLiteral("record")).toString(record);
        } else if (a == QLatin1String("--listen")) {
            listens.append(v);
        } else if (a == QLatin1String("--rule")) {
            rules.append(QJsonDocument::fromJson(v.toUtf8()).object());
        } else if (a == QLatin1String("--control")) {
            control = v;
        } else if (a == QLatin1String("--record")) {
            record = v;
        } else {
            usage();
            return 2;
        }
        ++i;
    }
    if (listens.isEmpty())
        listens.append(QStringLiteral("127.0.0.1:0"));

    SimControl::quitOnSignals();
    HttpSim sim;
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
        bound.append(address + QLatin1Char(':') + QString::number(actual));
    }
    for (const QJsonValue &r : rules)
        if (sim.addRule(r.toObject()) < 0) {
            std::fprintf(stderr, "zavmo-httpsim: bad rule %s\n",
                         QJsonDocument(r.toObject()).toJson(QJsonDocument::Compact).constData());
            return 2;
        }
    return SimControl::serve("zavmo-httpsim", control, [&sim](const QJsonObject &c) { return sim.control(c); },
                             QJsonObject{{QStringLiteral("listen"), bound}});
}
