/*
 * Simulates which network addresses answer a ping, from the "hosts" object of the world document.
 * The hosts command checks its arguments and calls setHost, which writes an address's entry
 * through World::update. hostAnswers reads such an entry from the document it is given and
 * compares it with the caller's time, so a timed outage ends without another write.
 */
#include "standin/hosts.h"

#include "standin/machine.h"

#include <QHostAddress>
#include <QTextStream>

namespace standin {

namespace {

int ctlHosts(const QStringList &args, QTextStream &out)
{
    if (args.size() < 2 || (args.at(0) != QLatin1String("up") && args.at(0) != QLatin1String("down"))
        || QHostAddress(args.at(1)).isNull()) {
        out << "usage: hosts up|down ADDRESS [MS]\n";
        return 2;
    }
    const bool up = args.at(0) == QLatin1String("up");
    return setHost(args.at(1), up, args.value(2).toLongLong()) ? 0 : 1;
}

const bool g_ctl = registerCtlCommand(
    {QStringLiteral("hosts"),
     QStringLiteral("up|down ADDRESS [MS]   whether ADDRESS answers a ping (down MS: for MS milliseconds)"), ctlHosts});

} // namespace

bool hostAnswers(const QJsonObject &world, const QString &address, qint64 now)
{
    (void)g_ctl;
    // Addresses hold dots, so the entry is looked up by key, not by path.
    const QJsonValue entry = world.value(QStringLiteral("hosts")).toObject().value(address);
    if (!entry.isObject())
        return false;
    const QJsonObject o = entry.toObject();
    // A listed address without this field counts as up; an unlisted one never answers.
    if (!o.value(QStringLiteral("up")).toBool(true))
        return false;
    return qint64(o.value(QStringLiteral("downUntil")).toDouble(0)) <= now;
}

bool setHost(const QString &address, bool up, qint64 downForMs)
{
    return World::update([&](QJsonObject &doc) {
        QJsonObject hosts = doc.value(QStringLiteral("hosts")).toObject();
        QJsonObject o = hosts.value(address).toObject();
        // A timed outage stays "up" with an end time: at 1000, a scaled 500 gives downUntil 1500,
        // and the host answers from 1500 on.
        if (up || downForMs <= 0) {
            o.insert(QStringLiteral("up"), up);
            o.remove(QStringLiteral("downUntil"));
        } else {
            o.insert(QStringLiteral("up"), true);
            o.insert(QStringLiteral("downUntil"), double(nowMs() + scaledMs(downForMs)));
        }
        hosts.insert(address, o);
        doc.insert(QStringLiteral("hosts"), hosts);
    });
}

} // namespace standin
