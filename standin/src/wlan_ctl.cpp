// standin-ctl's "wlan" command: drives the machine's WLAN by hand.
#include "standin/machine.h"
#include "standin/wlan_world.h"
#include <wlanapi.h>

#include <QJsonArray>

namespace standin {
namespace wlan {
namespace {

const char *const kUsage =
    "  wlan                                   show service, radio, interfaces, networks, profiles, connection\n"
    "  wlan radio on|off                      switch the radio (off drops the connection)\n"
    "  wlan service running|stopped|pending MS  WLAN service state (pending: running after MS)\n"
    "  wlan interfaces none|default|GUID=DESCRIPTION...  replace the interface list\n"
    "  wlan network add SSID BSSID[,BSSID..] [open|wpa2psk KEY] [gateway ADDRESS] [signal N]\n"
    "  wlan network remove SSID               forget every network of that name\n"
    "  wlan network down SSID MS              out of range for MS (as while its router restarts)\n"
    "  wlan outcome SSID|* success|fail [REASON]|disconnect [REASON]|silence|clear [delay MS]\n"
    "                                         how the next connects to that network end (* = default)\n"
    "  wlan connect SSID [BSSID]              associate at once, without a request\n"
    "  wlan disconnect                        drop the connection\n"
    "  wlan profiles                          list the stored profiles\n"
    "  wlan profile remove NAME               delete a stored profile\n";

int fail(QTextStream &out, const QString &message)
{
    out << "wlan: " << message << "\n";
    return 1;
}

// Returns the position in the stored array, counting hidden and down networks too, because callers
// build paths such as "wlan.networks.2.connect" from it. With duplicate names the first entry
// wins; -1 means no entry has that SSID.
int networkIndex(const QJsonObject &world, const QString &ssid)
{
    const QJsonArray a = world.value(QStringLiteral("wlan")).toObject().value(QStringLiteral("networks")).toArray();
    for (int i = 0; i < a.size(); ++i) {
        if (a.at(i).toObject().value(QStringLiteral("ssid")).toString() == ssid)
            return i;
    }
    return -1;
}

void show(QTextStream &out)
{
    // One snapshot and one clock value serve all the sections, so a deadline that passes while
    // printing can't make the service line disagree with the connection line.
    const QJsonObject world = World::read();
    const qint64 now = nowMs();
    const ServiceState s = serviceState(world, now);
    out << "service: "
        << (s == ServiceState::Running ? "running" : s == ServiceState::Stopped ? "stopped" : "start pending")
        << "\nradio: " << (radioOn(world) ? "on" : "off") << "\nWindows major version: "
        << windowsMajor(world) << "\ninterfaces:\n";
    for (const Interface &i : interfaces(world))
        out << "  " << i.guid.toString() << " " << i.description << "\n";
    out << "networks in range:\n";
    for (const Network &n : visibleNetworks(world, now))
        out << "  " << n.ssid << " [" << n.bssids.join(QLatin1Char(',')) << "] "
            << (n.secured ? "wpa2psk" : "open") << " gateway " << n.gateway << " signal " << n.signal << "\n";
    out << "profiles:\n";
    for (const Profile &p : profiles(world))
        out << "  " << p.name << " (ssid " << p.ssid << ", " << (p.secured ? "wpa2psk" : "open") << ")\n";
    const Connection c = connection(world, now);
    if (c.connected)
        out << "connection: " << c.ssid << " via " << c.bssid << " profile " << c.profile << " gateway "
            << c.gateway << "\n";
    else
        out << "connection: none\n";
}

int network(QStringList args, QTextStream &out)
{
    const QString verb = args.value(0);
    const QString ssid = args.value(1);
    if (ssid.isEmpty())
        return fail(out, QStringLiteral("network needs an SSID"));
    if (verb == QLatin1String("add")) {
        QJsonArray bssids;
        for (const QString &b : args.value(2).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            // Stored in the form that lookups compare: "00:1a:2b:3c:4d:5e" becomes "001A2B3C4D5E".
            // One malformed entry refuses the whole command before anything has been written.
            const QString mac = normalisedMac(b);
            if (mac.isEmpty())
                return fail(out, QStringLiteral("not a BSSID: %1").arg(b));
            bssids.append(mac);
        }
        // Reached with no third argument or with just commas. findTarget() and connectNow() pass
        // over a network without BSSIDs, so neither could join it.
        if (bssids.isEmpty())
            return fail(out, QStringLiteral("network add needs at least one BSSID"));
        QJsonObject n{{QStringLiteral("ssid"), ssid},
                      {QStringLiteral("bssids"), bssids},
                      {QStringLiteral("auth"), QStringLiteral("open")},
                      {QStringLiteral("signal"), 80}};
        // Options come in any order and a repeated one replaces the earlier value. A keyword that
        // needs a value but stands last fails its bounds test and is reported as unexpected.
        for (int i = 3; i < args.size(); ++i) {
            const QString a = args.at(i);
            if (a == QLatin1String("open")) {
                n.insert(QStringLiteral("auth"), a);
            } else if (a == QLatin1String("wpa2psk") && i + 1 < args.size()) {
                n.insert(QStringLiteral("auth"), a);
                n.insert(QStringLiteral("key"), args.at(++i));
            } else if (a == QLatin1String("gateway") && i + 1 < args.size()) {
                n.insert(QStringLiteral("gateway"), args.at(++i));
            } else if (a == QLatin1String("signal") && i + 1 < args.size()) {
                n.insert(QStringLiteral("signal"), args.at(++i).toInt());
            } else {
                return fail(out, QStringLiteral("unexpected: %1").arg(a));
            }
        }
        return World::update([&](QJsonObject &doc) {
                   // The array is fetched inside the update, so the append applies to the document
                   // being changed. Several entries may share an SSID, each with its own settings.
                   QJsonArray a = World::valueAt(doc, QStringLiteral("wlan.networks")).toArray();
                   a.append(n);
                   World::setValueAt(doc, QStringLiteral("wlan.networks"), a);
               }) ? 0 : 1;
    }
    if (verb == QLatin1String("remove")) {
        // Removing an unknown SSID still succeeds. A connection record for the network stays
        // stored, but connection() reports it as not connected since no visible network matches
        // it.
        return World::update([&](QJsonObject &doc) {
                   QJsonArray a = World::valueAt(doc, QStringLiteral("wlan.networks")).toArray();
                   for (int i = a.size() - 1; i >= 0; --i) {
                       if (a.at(i).toObject().value(QStringLiteral("ssid")).toString() == ssid)
                           a.removeAt(i);
                   }
                   World::setValueAt(doc, QStringLiteral("wlan.networks"), a);
               }) ? 0 : 1;
    }
    if (verb == QLatin1String("down")) {
        bool ok = false;
        const qint64 ms = args.value(2).toLongLong(&ok);
        const int index = networkIndex(World::read(), ssid);
        if (!ok || index < 0)
            return fail(out, QStringLiteral("network down SSID MS"));
        // Stores an absolute end time, so the network returns without another write. At time 10000
        // with a scaled length of 5000 it is hidden through 14999 and visible from 15000.
        if (!World::set(QStringLiteral("wlan.networks.%1.downUntil").arg(index), double(nowMs() + scaledMs(ms))))
            return 1;
        // Without dropping the record, connection() could report the old association as connected
        // again once downUntil has passed.
        if (World::get(QStringLiteral("wlan.connection.ssid")).toString() == ssid)
            clearConnection(WLAN_REASON_CODE_NETWORK_NOT_AVAILABLE);
        return 0;
    }
    return fail(out, QStringLiteral("network add|remove|down"));
}

// Leaves one step object for takeScript() to find. A single object, unlike an array, isn't used
// up, so it governs later connects until it is replaced or cleared.
int outcome(QStringList args, QTextStream &out)
{
    const QString target = args.value(0);
    const QString kind = args.value(1);
    QString path = QStringLiteral("wlan.connect");
    // "*" writes the default step, which takeScript() uses only when the target network has none
    // of its own.
    if (target != QLatin1String("*")) {
        const int index = networkIndex(World::read(), target);
        if (index < 0)
            return fail(out, QStringLiteral("no network named %1").arg(target));
        path = QStringLiteral("wlan.networks.%1.connect").arg(index);
    }
    if (kind == QLatin1String("clear"))
        return World::remove(path) ? 0 : 1;
    if (kind != QLatin1String("success") && kind != QLatin1String("fail") && kind != QLatin1String("disconnect")
        && kind != QLatin1String("silence"))
        return fail(out, QStringLiteral("outcome success|fail|disconnect|silence|clear"));
    QJsonObject step{{QStringLiteral("outcome"), kind}};
    // A bare number is the reason and "delay" takes the next argument, so "fail 5 delay 200"
    // becomes outcome "fail", reason 5 and delayMs 200. planConnect() treats reason 0 as not
    // given.
    for (int i = 2; i < args.size(); ++i) {
        bool ok = false;
        if (args.at(i) == QLatin1String("delay") && i + 1 < args.size()) {
            step.insert(QStringLiteral("delayMs"), args.at(++i).toDouble());
        } else {
            const double reason = args.at(i).toDouble(&ok);
            if (!ok)
                return fail(out, QStringLiteral("unexpected: %1").arg(args.at(i)));
            step.insert(QStringLiteral("reason"), reason);
        }
    }
    return World::set(path, step) ? 0 : 1;
}

// Writes the connection record directly, bypassing planConnect(): no scripted step is consumed and
// no key is compared. The network must still be visible.
int connectNow(QStringList args, QTextStream &out)
{
    const QJsonObject world = World::read();
    const QString ssid = args.value(0);
    const QString wanted = normalisedMac(args.value(1));
    for (const Network &n : visibleNetworks(world, nowMs())) {
        // The first match in stored order is taken, not the strongest as in findTarget().
        if (n.ssid != ssid || n.bssids.isEmpty() || (!wanted.isEmpty() && !n.bssids.contains(wanted)))
            continue;
        Connection c;
        c.interfaceGuid = interfaces(world).value(0).guid;
        c.ssid = n.ssid;
        c.bssid = wanted.isEmpty() ? n.bssids.first() : wanted;
        c.secured = n.secured;
        // Without a stored profile the connection gets the SSID as profile name and the discovery
        // mode; the first profile for this SSID replaces both.
        c.profile = ssid;
        c.mode = wlan_connection_mode_discovery_unsecure;
        for (const Profile &p : profiles(world)) {
            if (p.ssid == ssid) {
                c.profile = p.name;
                c.mode = wlan_connection_mode_profile;
                break;
            }
        }
        return setConnection(c) ? 0 : 1;
    }
    return fail(out, QStringLiteral("no network %1 in range").arg(ssid));
}

// Takes the subcommand off a copy of the list, so the helpers see their own arguments from index
// 0. Exit codes: 1 for a refused argument or failed write, 2 for an unknown command.
int run(const QStringList &all, QTextStream &out)
{
    QStringList args = all;
    const QString cmd = args.isEmpty() ? QString() : args.takeFirst();
    if (cmd.isEmpty()) {
        show(out);
        return 0;
    }
    if (cmd == QLatin1String("help")) {
        out << kUsage;
        return 0;
    }
    if (cmd == QLatin1String("radio")) {
        const QString v = args.value(0);
        if (v != QLatin1String("on") && v != QLatin1String("off"))
            return fail(out, QStringLiteral("radio on|off"));
        if (!World::set(QStringLiteral("wlan.radio"), v == QLatin1String("on")))
            return 1;
        // The record is deleted, not just masked by the radio state; otherwise turning the radio
        // on again could bring the connection back.
        if (v == QLatin1String("off"))
            clearConnection(WLAN_REASON_CODE_NETWORK_NOT_AVAILABLE);
        return 0;
    }
    if (cmd == QLatin1String("service")) {
        const QString v = args.value(0);
        QJsonObject s = World::get(QStringLiteral("wlan.service")).toObject();
        if (v == QLatin1String("running") || v == QLatin1String("stopped")) {
            s.insert(QStringLiteral("state"), v);
            s.remove(QStringLiteral("pendingUntil"));
        } else if (v == QLatin1String("pending")) {
            s.insert(QStringLiteral("state"), QStringLiteral("start_pending"));
            // serviceState() reports Running by itself once this time is reached, with no second
            // write.
            s.insert(QStringLiteral("pendingUntil"), double(nowMs() + scaledMs(args.value(1).toLongLong())));
        } else {
            return fail(out, QStringLiteral("service running|stopped|pending MS"));
        }
        if (!World::set(QStringLiteral("wlan.service"), s))
            return 1;
        // In the pending state the record is kept: connection() reports it as not connected until
        // the service runs, then as connected again if the rest still holds.
        if (v == QLatin1String("stopped"))
            clearConnection(WLAN_REASON_CODE_UNKNOWN);
        return 0;
    }
    if (cmd == QLatin1String("interfaces")) {
        // Removing the key brings back the built-in adapter in interfaces(), whereas "none" stores
        // an empty array, which means no adapter at all.
        if (args.value(0) == QLatin1String("default"))
            return World::remove(QStringLiteral("wlan.interfaces")) ? 0 : 1;
        QJsonArray list;
        if (args.value(0) != QLatin1String("none")) {
            for (const QString &a : args) {
                // Only the first "=" separates, so "{guid}=Card=2" gives the description "Card=2".
                // The list is written after all arguments have parsed; a bad GUID leaves the old
                // list in place.
                const QUuid guid = QUuid::fromString(a.section(QLatin1Char('='), 0, 0));
                if (guid.isNull())
                    return fail(out, QStringLiteral("not a GUID: %1").arg(a));
                list.append(QJsonObject{{QStringLiteral("guid"), guid.toString()},
                                        {QStringLiteral("description"), a.section(QLatin1Char('='), 1)}});
            }
        }
        return World::set(QStringLiteral("wlan.interfaces"), list) ? 0 : 1;
    }
    if (cmd == QLatin1String("network"))
        return network(args, out);
    if (cmd == QLatin1String("outcome"))
        return outcome(args, out);
    if (cmd == QLatin1String("connect"))
        return connectNow(args, out);
    if (cmd == QLatin1String("disconnect"))
        return clearConnection(WLAN_REASON_CODE_UNKNOWN) ? 0 : 1;
    if (cmd == QLatin1String("profiles")) {
        for (const Profile &p : profiles(World::read()))
            out << p.name << "\t" << p.ssid << "\t" << (p.secured ? "wpa2psk" : "open") << "\n";
        return 0;
    }
    // The exact count means that a name with spaces has to arrive as one argument; otherwise
    // control falls through to the usage text and exit code 2.
    if (cmd == QLatin1String("profile") && args.value(0) == QLatin1String("remove") && args.size() == 2)
        return removeProfile(args.at(1)) ? 0 : fail(out, QStringLiteral("no profile %1").arg(args.at(1)));
    out << kUsage;
    return 2;
}

// The variable exists for its initialiser, which registers run() during static initialisation. In
// a static library nothing else here would make the linker pull in this object file, since the
// rest has internal linkage.
const bool g_registered = registerCtlCommand(
    {QStringLiteral("wlan"), QStringLiteral("[radio|service|interfaces|network|outcome|connect|disconnect|profiles|profile|help] ..."),
     run});

} // namespace
} // namespace wlan
} // namespace standin
