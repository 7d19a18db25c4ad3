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

void usage()
{
    std::fprintf(stderr,
                 "usage: zavmo-routersim [--config FILE] [--router ADDRESS|JSON]... [--fault JSON]...\n"
                 "                       [--control SOCKET] [--record FILE]\n"
                 "       zavmo-routersim ctl SOCKET COMMAND [key=value ...]\n");
}

QJsonObject routerArg(const QString &text)
{
    if (text.trimmed().startsWith(QLatin1Char('{')))
        return QJsonDocument::fromJson(text.toUtf8()).object();
    return {{QStringLiteral("address"), text}};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (!args.isEmpty() && args.first() == QLatin1String("ctl"))
        return SimControl::runClient(args.mid(1));

    QJsonArray routers, faults;
    QString control = standin::objectsPath() + QStringLiteral("/routersim.ctl");
    QString record;
    for (int i = 0; i < args.size(); ++i) {
        const QString a = args.at(i);
        const QString v = args.value(i + 1);
        if ((a == QLatin1String("--config") || a == QLatin1String("--router") || a == QLatin1String("--fault")
             || a == QLatin1String("--control") || a == QLatin1String("--record"))
            && i + 1 >= args.size()) {
            usage();
            return 2;
        }
        if (a == QLatin1String("--config")) {
            QString error;
            const QJsonObject c = SimControl::readJsonFile(v, &error);
            if (!error.isEmpty()) {
                std::fprintf(stderr, "zavmo-routersim: %s\n", qPrintable(error));
                return 2;
            }
            for (const QJsonValue &r : c.value(QStringLiteral("routers")).toArray())
                routers.append(r);
            for (const QJsonValue &f : c.value(QStringLiteral("faults")).toArray())
                faults.append(f);
            control = c.value(QStringLiteral("control")).toString(control);
            record = c.value(QStringLiteral("record")).toString(record);
            ++i;
        } else if (a == QLatin1String("--router")) {
            routers.append(routerArg(v));
            ++i;
        } else if (a == QLatin1String("--fault")) {
            faults.append(QJsonDocument::fromJson(v.toUtf8()).object());
            ++i;
        } else if (a == QLatin1String("--control")) {
            control = v;
            ++i;
        } else if (a == QLatin1String("--record")) {
            record = v;
            ++i;
        } else {
            usage();
            return 2;
        }
    }

    SimControl::quitOnSignals();
    RouterSim sim;
    if (!record.isEmpty())
        sim.setRecordFile(record);
    QJsonArray addresses;
    for (const QJsonValue &r : routers) {
        const QString address = sim.addRouter(r.toObject());
        if (address.isEmpty()) {
            std::fprintf(stderr, "zavmo-routersim: cannot start router %s\n",
                         QJsonDocument(r.toObject()).toJson(QJsonDocument::Compact).constData());
            return 1;
        }
        addresses.append(address);
    }
    for (const QJsonValue &f : faults)
        if (sim.addFault(f.toObject()) < 0) {
            std::fprintf(stderr, "zavmo-routersim: bad fault %s\n",
                         QJsonDocument(f.toObject()).toJson(QJsonDocument::Compact).constData());
            return 2;
        }
    return SimControl::serve("zavmo-routersim", control, [&sim](const QJsonObject &c) { return sim.control(c); },
                             QJsonObject{{QStringLiteral("routers"), addresses}});
}
