// A router's state: its configuration fields, their defaults and checks.
#include "sim/lib/RouterSimInternal.h"

#include <standin/machine.h>

#include <QJsonArray>

namespace routersim {

// Whole seconds since bootAt on top of uptimeBase: a base of 100 and 2500 ms gives 102. The lower
// bound of 0 keeps a clock that reads earlier than bootAt from taking the result below the base.
qint64 Router::uptime() const
{
    return uptimeBase + qMax<qint64>(0, standin::nowMs() - bootAt) / 1000;
}

bool Router::secured() const
{
    // Only "None", in any case, counts as open; an empty text counts as secured.
    return security.compare(QLatin1String("None"), Qt::CaseInsensitive) != 0;
}

// Reduces a MAC address to twelve upper-case characters without separators, so that differently
// written addresses compare equal: "00:1a:2b-3c-4d-5e" becomes "001A2B3C4D5E". An empty result
// means the text was no address, which applyFields relies on to reject it. Upper-casing comes
// before the check, which therefore looks for A to F only.
QString normalisedMac(const QString &text)
{
    QString t = text;
    t.remove(QLatin1Char(':')).remove(QLatin1Char('-'));
    t = t.toUpper();
    if (t.size() != 12)
        return QString();
    for (const QChar c : t)
        if (!c.isDigit() && (c < QLatin1Char('A') || c > QLatin1Char('F')))
            return QString();
    return t;
}

// The first argument of that name wins. A missing one gives an empty string, which a caller cannot
// tell from an empty value by comparing the text.
QString argOf(const Fields &args, const QString &name)
{
    for (const auto &a : args)
        if (a.first == name)
            return a.second;
    return QString();
}

// An empty pattern or "*" matches every action. Without "#" the pattern is an action name that
// matches in any service. Otherwise it is split at the first "#" and either half may be "*":
// "WLANConfiguration#*" takes all actions of that service. Comparison is case-sensitive, and "*"
// stands only for a whole half, not for part of a name.
bool actionMatches(const QString &pattern, const QString &service, const QString &action)
{
    if (pattern.isEmpty() || pattern == QLatin1String("*"))
        return true;
    const int hash = pattern.indexOf(QLatin1Char('#'));
    if (hash < 0)
        return pattern == action;
    const QString s = pattern.left(hash), a = pattern.mid(hash + 1);
    return (s == QLatin1String("*") || s == service) && (a == QLatin1String("*") || a == action);
}

namespace {
QJsonArray portsJson(const QList<int> &ports)
{
    QJsonArray a;
    for (int p : ports)
        a.append(p);
    return a;
}

} // namespace

// Snapshot of the router as JSON. Most keys are those applyFields takes, but up, downUntil,
// session and staged are output only: applyFields answers false for them, so remove them before
// feeding a snapshot back. The uptime is the computed value, not the stored base.
QJsonObject stateOf(const Router &r)
{
    return {{QStringLiteral("address"), r.address},
            {QStringLiteral("ports"), portsJson(r.ports)},
            {QStringLiteral("mac"), r.mac},
            {QStringLiteral("model"), r.model},
            {QStringLiteral("firmware"), r.firmware},
            {QStringLiteral("serial"), r.serial},
            {QStringLiteral("description"), r.description},
            {QStringLiteral("ssid"), r.ssid},
            {QStringLiteral("region"), r.region},
            {QStringLiteral("channel"), r.channel},
            {QStringLiteral("wirelessMode"), r.wirelessMode},
            {QStringLiteral("security"), r.security},
            {QStringLiteral("passphrase"), r.passphrase},
            {QStringLiteral("adminPassword"), r.adminPassword},
            {QStringLiteral("wanDetect"), r.wanDetect},
            {QStringLiteral("wan"), r.wan},
            {QStringLiteral("uptime"), double(r.uptime())},
            {QStringLiteral("rebootMs"), r.rebootMs},
            {QStringLiteral("requireSession"), r.requireSession},
            {QStringLiteral("world"), r.world},
            {QStringLiteral("signal"), r.signal},
            {QStringLiteral("up"), r.up},
            {QStringLiteral("downUntil"), double(r.downUntil)},
            {QStringLiteral("session"),
             QJsonObject{{QStringLiteral("open"), r.sessionOpen}, {QStringLiteral("id"), r.sessionId}}},
            {QStringLiteral("staged"), r.staged}};
}

// Applies configuration fields; false on an unknown or ill-typed one.
bool applyFields(Router &r, const QJsonObject &o, QString *error)
{
    // Fields are applied one by one as they are met, and the first bad one ends the loop. Fields
    // handled before it keep their new values.
    for (auto it = o.begin(); it != o.end(); ++it) {
        const QString k = it.key();
        const QJsonValue v = it.value();
        // Text fields also take a number, so a channel given as 6 is stored as "6". Other types
        // leave the field untouched and make the call fail.
        auto text = [&](QString &field) {
            if (!v.isString() && !v.isDouble())
                return false;
            field = v.isString() ? v.toString() : QString::number(v.toDouble());
            return true;
        };
        bool ok = true;
        if (k == QLatin1String("address"))
            ok = text(r.address);
        else if (k == QLatin1String("ports")) {
            QList<int> ports;
            // Entries outside 1 to 65535 are skipped, and the field fails only when none is left:
            // [80, 0, 70000] gives just 80. A value that is not an array reads as an empty one and
            // fails too, leaving the old ports in place.
            for (const QJsonValue &p : v.toArray())
                if (p.toInt() > 0 && p.toInt() < 65536)
                    ports.append(p.toInt());
            ok = !ports.isEmpty();
            if (ok)
                r.ports = ports;
        } else if (k == QLatin1String("mac")) {
            const QString m = normalisedMac(v.toString());
            ok = !m.isEmpty();
            if (ok)
                r.mac = m;
        } else if (k == QLatin1String("model"))
            ok = text(r.model);
        else if (k == QLatin1String("firmware"))
            ok = text(r.firmware);
        else if (k == QLatin1String("serial"))
            ok = text(r.serial);
        else if (k == QLatin1String("description"))
            ok = text(r.description);
        else if (k == QLatin1String("ssid"))
            ok = text(r.ssid);
        else if (k == QLatin1String("region"))
            ok = text(r.region);
        else if (k == QLatin1String("channel"))
            ok = text(r.channel);
        else if (k == QLatin1String("wirelessMode"))
            ok = text(r.wirelessMode);
        else if (k == QLatin1String("security"))
            ok = text(r.security);
        else if (k == QLatin1String("passphrase"))
            ok = text(r.passphrase);
        else if (k == QLatin1String("adminPassword"))
            ok = text(r.adminPassword);
        else if (k == QLatin1String("wanDetect"))
            ok = text(r.wanDetect);
        else if (k == QLatin1String("wan")) {
            ok = v.isObject();
            r.wan = v.toObject();
        } else if (k == QLatin1String("uptime")) {
            // Setting the uptime moves bootAt to now as well, so uptime() counts on from the given
            // value: after setting 3600 it returns 3605 five seconds later. Without the new bootAt
            // the time already run would be added on top.
            ok = v.isDouble();
            r.uptimeBase = qint64(v.toDouble());
            r.bootAt = standin::nowMs();
        } else if (k == QLatin1String("rebootMs")) {
            ok = v.isDouble();
            r.rebootMs = v.toInt();
        } else if (k == QLatin1String("requireSession")) {
            ok = v.isBool();
            r.requireSession = v.toBool();
        } else if (k == QLatin1String("world")) {
            ok = v.isBool();
            r.world = v.toBool();
        } else if (k == QLatin1String("signal")) {
            ok = v.isDouble();
            r.signal = v.toInt();
        } else {
            ok = false;
        }
        if (!ok) {
            if (error)
                *error = QStringLiteral("bad field %1").arg(k);
            return false;
        }
    }
    return true;
}

// Goes by the presence of a key, not by its value, so setting a field to what it already holds
// still counts as a change.
bool touchesWlan(const QJsonObject &changes)
{
    for (const char *k : {"ssid", "security", "passphrase", "mac", "signal"})
        if (changes.contains(QLatin1String(k)))
            return true;
    return false;
}

} // namespace routersim
