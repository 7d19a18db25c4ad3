/*
 * Derives the state of a simulated WLAN from the JSON document that World stores, and writes
 * changes back to it. State is read from a snapshot, with defaults for absent values; whether a
 * connection is up is worked out anew on each read from service, radio, interface and network.
 * Connecting takes three steps in order: planConnect() picks target and outcome,
 * endReplacedAssociation() drops a different current association, and completeConnect() checks the
 * world again and stores the result. SSIDs are kept as text that converts back to the exact bytes,
 * MAC addresses as twelve uppercase hex digits.
 */
#include "standin/wlan_world.h"

#include "standin/machine.h"
#include "standin/src/transitions.h"
#include <wlanapi.h>

#include <QJsonArray>

namespace standin {
namespace wlan {

namespace {

const char *const kDefaultGuid = "{3f6a1c52-8b0e-4d27-9a41-7c5e2b90d1a4}";
const char *const kDefaultDescription = "Simulated Wireless Network Adapter";
const qint64 kDefaultConnectDelayMs = 300;

QJsonObject section(const QJsonObject &world)
{
    return world.value(QStringLiteral("wlan")).toObject();
}

// An absent auth counts as open and the comparison ignores case; any other text means secured, so
// "WPA2PSK" and "wpa2psk" are equal here.
bool isSecuredAuth(const QString &auth)
{
    return auth.compare(QLatin1String("open"), Qt::CaseInsensitive) != 0 && !auth.isEmpty();
}

Network networkFrom(const QJsonObject &o, int index)
{
    Network n;
    // The position in the stored array, which takeScript() needs for its path. It can differ from
    // the position in the visible list: with entry 0 hidden, entry 1 comes first there.
    n.index = index;
    n.ssid = o.value(QStringLiteral("ssid")).toString();
    for (const QJsonValue &b : o.value(QStringLiteral("bssids")).toArray()) {
        const QString mac = normalisedMac(b.toString());
        if (!mac.isEmpty())
            n.bssids.append(mac);
    }
    n.secured = isSecuredAuth(o.value(QStringLiteral("auth")).toString());
    n.key = o.value(QStringLiteral("key")).toString();
    n.gateway = o.value(QStringLiteral("gateway")).toString();
    n.signal = qBound(0, o.value(QStringLiteral("signal")).toInt(80), 100);
    return n;
}

QJsonObject profileJson(const Profile &p)
{
    QJsonObject o;
    o.insert(QStringLiteral("name"), p.name);
    o.insert(QStringLiteral("ssid"), p.ssid);
    o.insert(QStringLiteral("auth"), p.secured ? QStringLiteral("wpa2psk") : QStringLiteral("open"));
    o.insert(QStringLiteral("key"), p.key);
    o.insert(QStringLiteral("xml"), p.xml);
    return o;
}

// The network a request goes to: the SSID must match byte for byte; a pinned
// access point must be one of its BSSIDs; the strongest wins otherwise.
bool findTarget(const QList<Network> &visible, const QByteArray &ssid, const QStringList &pinned,
                Network *out, QString *bssid)
{
    bool found = false;
    for (const Network &n : visible) {
        if (ssidBytes(n.ssid) != ssid || n.bssids.isEmpty())
            continue;
        QString chosen;
        if (pinned.isEmpty()) {
            chosen = n.bssids.first();
        } else {
            // Pins are tried in the order of the request. They have to be in normalisedMac() form,
            // since the comparison is by exact text.
            for (const QString &p : pinned) {
                if (n.bssids.contains(p)) {
                    chosen = p;
                    break;
                }
            }
            if (chosen.isEmpty())
                continue;
        }
        // found guards the first pass, when out holds no candidate yet. The strict comparison
        // keeps the earlier network on a tie: signals 70, 80, 80 select the second.
        if (!found || n.signal > out->signal) {
            *out = n;
            *bssid = chosen;
            found = true;
        }
    }
    return found;
}

// One scripted step: the first of an array is used up while more follow.
QJsonObject takeScript(int networkIndex)
{
    QJsonObject step;
    World::update([&](QJsonObject &doc) {
        const QString netPath = QStringLiteral("wlan.networks.%1.connect").arg(networkIndex);
        QString path;
        if (networkIndex >= 0 && !World::valueAt(doc, netPath).isUndefined()
            && !World::valueAt(doc, netPath).isNull())
            path = netPath;
        else if (!World::valueAt(doc, QStringLiteral("wlan.connect")).isUndefined())
            path = QStringLiteral("wlan.connect");
        if (path.isEmpty())
            return;
        const QJsonValue v = World::valueAt(doc, path);
        if (v.isArray()) {
            QJsonArray a = v.toArray();
            if (a.isEmpty())
                return;
            step = a.first().toObject();
            // The last step is left in place and repeats: [fail, success] gives fail once, then
            // success on each later call.
            if (a.size() > 1) {
                a.removeFirst();
                World::setValueAt(doc, path, a);
            }
        } else {
            step = v.toObject();
        }
    });
    return step;
}

} // namespace

// Includes since, so a reconnect to the same access point at a later time gets a different key.
// Empty while not connected.
QString Connection::key() const
{
    if (!connected)
        return QString();
    return QStringLiteral("%1|%2|%3|%4").arg(interfaceGuid.toString(), ssid, bssid).arg(since);
}

ServiceState serviceState(const QJsonObject &world, qint64 now)
{
    const QJsonObject s = section(world).value(QStringLiteral("service")).toObject();
    const QString state = s.value(QStringLiteral("state")).toString(QStringLiteral("running"));
    if (state == QLatin1String("stopped"))
        return ServiceState::Stopped;
    if (state == QLatin1String("start_pending")) {
        const qint64 until = qint64(s.value(QStringLiteral("pendingUntil")).toDouble(0));
        if (until > 0)
            TransitionWatch::note(until, now);
        // Without a positive deadline the service stays pending until the document is changed.
        // With pendingUntil 8000 it is pending at 7999 and running at 8000.
        return (until > 0 && now >= until) ? ServiceState::Running : ServiceState::StartPending;
    }
    return ServiceState::Running;
}

bool radioOn(const QJsonObject &world)
{
    return section(world).value(QStringLiteral("radio")).toBool(true);
}

int windowsMajor(const QJsonObject &world)
{
    return world.value(QStringLiteral("windows")).toObject().value(QStringLiteral("major")).toInt(6);
}

QList<Interface> interfaces(const QJsonObject &world)
{
    QList<Interface> out;
    const QJsonValue v = section(world).value(QStringLiteral("interfaces"));
    if (!v.isArray()) {
        out.append({QUuid::fromString(QLatin1String(kDefaultGuid)), QLatin1String(kDefaultDescription)});
        return out;
    }
    for (const QJsonValue &i : v.toArray()) {
        const QJsonObject o = i.toObject();
        const QUuid guid = QUuid::fromString(o.value(QStringLiteral("guid")).toString());
        if (guid.isNull())
            continue;
        out.append({guid, o.value(QStringLiteral("description")).toString()});
    }
    return out;
}

QList<Network> visibleNetworks(const QJsonObject &world, qint64 now)
{
    QList<Network> out;
    const QJsonArray a = section(world).value(QStringLiteral("networks")).toArray();
    for (int i = 0; i < a.size(); ++i) {
        const QJsonObject o = a.at(i).toObject();
        // visible hides a network until it is changed, downUntil only until its time comes; either
        // one is enough.
        if (!o.value(QStringLiteral("visible")).toBool(true))
            continue;
        const qint64 downUntil = qint64(o.value(QStringLiteral("downUntil")).toDouble(0));
        TransitionWatch::note(downUntil, now);
        if (downUntil > now)
            continue;
        out.append(networkFrom(o, i));
    }
    return out;
}

QList<Profile> profiles(const QJsonObject &world)
{
    QList<Profile> out;
    for (const QJsonValue &v : section(world).value(QStringLiteral("profiles")).toArray()) {
        const QJsonObject o = v.toObject();
        Profile p;
        p.name = o.value(QStringLiteral("name")).toString();
        p.ssid = o.value(QStringLiteral("ssid")).toString();
        p.secured = isSecuredAuth(o.value(QStringLiteral("auth")).toString());
        p.key = o.value(QStringLiteral("key")).toString();
        p.xml = o.value(QStringLiteral("xml")).toString();
        out.append(p);
    }
    return out;
}

// Leaves out untouched when the name is unknown, which planConnect() relies on, and accepts a null
// out for a mere existence test.
bool findProfile(const QJsonObject &world, const QString &name, Profile *out)
{
    for (const Profile &p : profiles(world)) {
        if (p.name == name) {
            if (out)
                *out = p;
            return true;
        }
    }
    return false;
}

// Fields from the record are filled in even if the result isn't connected, so callers must test
// connected before using them as the current state.
Connection connection(const QJsonObject &world, qint64 now)
{
    Connection c;
    const QJsonValue v = section(world).value(QStringLiteral("connection"));
    if (!v.isObject())
        return c;
    const QJsonObject o = v.toObject();
    c.ssid = o.value(QStringLiteral("ssid")).toString();
    c.bssid = normalisedMac(o.value(QStringLiteral("bssid")).toString());
    c.profile = o.value(QStringLiteral("profile")).toString();
    c.mode = o.value(QStringLiteral("mode")).toInt(0);
    c.secured = o.value(QStringLiteral("secured")).toBool(false);
    c.since = qint64(o.value(QStringLiteral("since")).toDouble(0));
    const QList<Interface> ifs = interfaces(world);
    const QString guidText = o.value(QStringLiteral("interface")).toString();
    // A record without an interface belongs to the first one listed. With no interface at all, the
    // GUID is null and the check below fails.
    c.interfaceGuid = guidText.isEmpty() && !ifs.isEmpty() ? ifs.first().guid : QUuid::fromString(guidText);

    if (serviceState(world, now) != ServiceState::Running || !radioOn(world))
        return c;
    bool haveInterface = false;
    for (const Interface &i : ifs)
        haveInterface = haveInterface || i.guid == c.interfaceGuid;
    if (!haveInterface)
        return c;
    for (const Network &n : visibleNetworks(world, now)) {
        // A change of the network's name, BSSIDs or security ends the connection without any write
        // to the record. Gateway and signal come from the network as it is now.
        if (n.bssids.contains(c.bssid) && n.ssid == c.ssid && n.secured == c.secured) {
            c.gateway = n.gateway;
            c.signal = n.signal;
            c.connected = true;
            break;
        }
    }
    return c;
}

Connection currentConnection()
{
    return connection(World::read(), nowMs());
}

// Gateway, signal and connected aren't stored, as connection() derives them. The journal entry
// follows only a successful write.
bool setConnection(const Connection &c)
{
    QJsonObject o;
    o.insert(QStringLiteral("interface"), c.interfaceGuid.toString());
    o.insert(QStringLiteral("ssid"), c.ssid);
    o.insert(QStringLiteral("bssid"), c.bssid);
    o.insert(QStringLiteral("profile"), c.profile);
    o.insert(QStringLiteral("mode"), c.mode);
    o.insert(QStringLiteral("secured"), c.secured);
    o.insert(QStringLiteral("since"), double(nowMs()));
    if (!World::set(QStringLiteral("wlan.connection"), o))
        return false;
    journal(QStringLiteral("wlan.connection"),
            {{QStringLiteral("event"), QStringLiteral("connected")},
             {QStringLiteral("ssid"), c.ssid},
             {QStringLiteral("bssid"), c.bssid},
             {QStringLiteral("profile"), c.profile}});
    return true;
}

// Clearing when nothing is stored succeeds without a journal entry, so repeated calls log one
// disconnect. The old record is read inside the update, so the journal names the one actually
// removed.
bool clearConnection(quint32 reason)
{
    QJsonObject old;
    const bool ok = World::update([&](QJsonObject &doc) {
        old = World::valueAt(doc, QStringLiteral("wlan.connection")).toObject();
        if (!old.isEmpty())
            World::removeValueAt(doc, QStringLiteral("wlan.connection"));
    });
    if (ok && !old.isEmpty())
        journal(QStringLiteral("wlan.connection"),
                {{QStringLiteral("event"), QStringLiteral("disconnected")},
                 {QStringLiteral("ssid"), old.value(QStringLiteral("ssid"))},
                 {QStringLiteral("bssid"), old.value(QStringLiteral("bssid"))},
                 {QStringLiteral("reason"), double(reason)}});
    return ok;
}

QByteArray ssidBytes(const QString &ssid)
{
    QByteArray out;
    for (int i = 0; i < ssid.size(); ++i) {
        const char16_t c = ssid.at(i).unicode();
        // Reverses the escape made by ssidText(): a lone U+DCE9 becomes the byte E9. After a high
        // surrogate the same range is half of a real character, as in D83D DCA9 for U+1F4A9, and
        // must not be taken for a raw byte.
        if (c >= 0xDC80 && c <= 0xDCFF && !(i > 0 && QChar::isHighSurrogate(ssid.at(i - 1).unicode())))
            out.append(char(c - 0xDC00));
        else if (QChar::isHighSurrogate(c) && i + 1 < ssid.size() && ssid.at(i + 1).isLowSurrogate())
            out.append(ssid.mid(i++, 2).toUtf8());
        else
            out.append(QString(ssid.at(i)).toUtf8());
    }
    return out;
}

// Maps any byte string to text that ssidBytes() can turn back exactly, since an SSID needn't be
// valid UTF-8.
QString ssidText(const QByteArray &bytes)
{
    QString out;
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const int n = int(bytes.size());
    for (int i = 0; i < n;) {
        // The longest prefix that is one valid UTF-8 sequence.
        int len = p[i] < 0x80 ? 1 : p[i] >= 0xC2 && p[i] <= 0xDF ? 2 : p[i] >= 0xE0 && p[i] <= 0xEF ? 3
                : p[i] >= 0xF0 && p[i] <= 0xF4                   ? 4
                                                                  : 0;
        QString one;
        if (len > 0 && i + len <= n) {
            const QByteArray seq = bytes.mid(i, len);
            // The lead byte gives only the expected length. Encoding the result again catches bad
            // continuation bytes, overlong forms and encoded surrogates: ED B3 A9 doesn't come
            // back the same, so it is stored as three escaped bytes.
            one = QString::fromUtf8(seq);
            if (one.toUtf8() != seq)
                one.clear();
        }
        if (one.isEmpty()) {
            out.append(QChar(char16_t(0xDC00 + p[i])));
            ++i;
        } else {
            out.append(one);
            i += len;
        }
    }
    return out;
}

QString macText(const unsigned char *six)
{
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(six), 6).toHex().toUpper());
}

QString normalisedMac(const QString &text)
{
    QString t = text;
    t.remove(QLatin1Char(':')).remove(QLatin1Char('-'));
    if (t.size() != 12)
        return QString();
    for (const QChar ch : t) {
        if (!ch.isDigit() && !(ch.toLower() >= QLatin1Char('a') && ch.toLower() <= QLatin1Char('f')))
            return QString();
    }
    return t.toUpper();
}

// Needs room for six bytes at six, which is left unwritten when the text isn't a MAC address.
bool parseMac(const QString &text, unsigned char *six)
{
    const QString mac = normalisedMac(text);
    if (mac.isEmpty())
        return false;
    const QByteArray raw = QByteArray::fromHex(mac.toLatin1());
    std::copy(raw.constBegin(), raw.constEnd(), six);
    return true;
}

bool storeProfile(const Profile &profile, bool overwrite)
{
    // Kept apart from the update's own result, so that an existing name with overwrite off also
    // returns false.
    bool refused = false;
    const bool ok = World::update([&](QJsonObject &doc) {
        QJsonArray a = World::valueAt(doc, QStringLiteral("wlan.profiles")).toArray();
        for (int i = 0; i < a.size(); ++i) {
            if (a.at(i).toObject().value(QStringLiteral("name")).toString() == profile.name) {
                if (!overwrite) {
                    refused = true;
                    return;
                }
                a.replace(i, profileJson(profile));
                World::setValueAt(doc, QStringLiteral("wlan.profiles"), a);
                return;
            }
        }
        a.append(profileJson(profile));
        World::setValueAt(doc, QStringLiteral("wlan.profiles"), a);
    });
    return ok && !refused;
}

bool removeProfile(const QString &name)
{
    bool found = false;
    World::update([&](QJsonObject &doc) {
        QJsonArray a = World::valueAt(doc, QStringLiteral("wlan.profiles")).toArray();
        // Backwards, so that removeAt() doesn't shift entries still to be checked; duplicates of
        // the name go as well.
        for (int i = a.size() - 1; i >= 0; --i) {
            if (a.at(i).toObject().value(QStringLiteral("name")).toString() == name) {
                a.removeAt(i);
                found = true;
            }
        }
        if (found)
            World::setValueAt(doc, QStringLiteral("wlan.profiles"), a);
    });
    return found;
}

// Decides only; the connection record stays as it is until later steps. A scripted step is
// consumed, though, so planning twice isn't the same as planning once.
ConnectPlan planConnect(const ConnectRequest &request)
{
    const QJsonObject world = World::read();
    const qint64 now = nowMs();
    ConnectPlan plan;
    plan.target.interfaceGuid = request.interfaceGuid;
    plan.target.mode = request.mode;

    QByteArray ssid = request.ssid;
    Profile profile;
    // Mode 0 is wlan_connection_mode_profile. Other modes take the SSID from the request.
    const bool byProfile = request.mode == 0;
    if (byProfile) {
        // The result can be ignored: an unknown name leaves an empty profile, whose empty SSID
        // then matches no named network and gives NETWORK_NOT_AVAILABLE.
        findProfile(world, request.profile, &profile);
        ssid = ssidBytes(profile.ssid);
    }
    Network net;
    QString bssid;
    const bool inRange = findTarget(visibleNetworks(world, now), ssid, request.pinnedBssids, &net, &bssid);

    // What the world allows.
    quint32 refusal = WLAN_REASON_CODE_SUCCESS;
    // Order matters: security is compared before keys, so an open profile for a secured network is
    // reported as not compatible and not as a key mismatch. Without a profile only open networks
    // are accepted, as there is no key to compare.
    if (!inRange)
        refusal = WLAN_REASON_CODE_NETWORK_NOT_AVAILABLE;
    else if (byProfile && profile.secured != net.secured)
        refusal = WLAN_REASON_CODE_PROFILE_NOT_COMPATIBLE;
    else if (byProfile && net.secured && profile.key != net.key)
        refusal = WLAN_REASON_CODE_KEY_MISMATCH;
    else if (!byProfile && net.secured)
        refusal = WLAN_REASON_CODE_NETWORK_NOT_COMPATIBLE;

    // Taken even when the connect will be refused, so the script advances by one step per attempt.
    // Index -1 restricts the lookup to the default script.
    const QJsonObject step = takeScript(inRange ? net.index : -1);
    plan.delayMs = qint64(step.value(QStringLiteral("delayMs")).toDouble(double(kDefaultConnectDelayMs)));
    const QString outcome = step.value(QStringLiteral("outcome")).toString(QStringLiteral("success"));
    const quint32 scriptedReason = quint32(step.value(QStringLiteral("reason")).toDouble(0));
    // A scripted silence, disconnect or fail overrides the refusal; a scripted success doesn't, so
    // it can't get past a wrong key.
    if (outcome == QLatin1String("silence")) {
        plan.outcome = ConnectPlan::Silence;
    } else if (outcome == QLatin1String("disconnect")) {
        plan.outcome = ConnectPlan::Disconnect;
        plan.reason = scriptedReason ? scriptedReason : WLAN_REASON_CODE_ASSOCIATION_FAILURE;
    } else if (outcome == QLatin1String("fail")) {
        plan.outcome = ConnectPlan::Fail;
        plan.reason = scriptedReason ? scriptedReason : WLAN_REASON_CODE_ASSOCIATION_FAILURE;
    } else if (refusal != WLAN_REASON_CODE_SUCCESS) {
        plan.outcome = ConnectPlan::Fail;
        plan.reason = refusal;
    } else {
        plan.outcome = ConnectPlan::Success;
    }
    plan.target.ssid = inRange ? net.ssid : ssidText(ssid);
    plan.target.bssid = bssid;
    plan.target.profile = byProfile ? profile.name : ssidText(ssid);
    plan.target.secured = inRange && net.secured;
    plan.target.gateway = net.gateway;
    return plan;
}

// Drops the current association when the plan leads to a different one on the same interface, and
// hands it back in old. Has to run before completeConnect(), which overwrites or deletes the
// record.
bool endReplacedAssociation(const ConnectPlan &plan, Connection *old)
{
    if (plan.outcome == ConnectPlan::Silence)
        return false;
    const Connection c = currentConnection();
    if (!c.connected || c.interfaceGuid != plan.target.interfaceGuid)
        return false;
    const Connection &t = plan.target;
    // Reconnecting to the same network, access point and profile isn't a replacement, so the
    // record stays.
    if (c.ssid == t.ssid && c.bssid == t.bssid && c.profile == t.profile)
        return false;
    if (!clearConnection(WLAN_REASON_CODE_SUCCESS))
        return false;
    *old = c;
    return true;
}

ConnectPlan completeConnect(const ConnectPlan &plan)
{
    ConnectPlan done = plan;
    switch (plan.outcome) {
    case ConnectPlan::Silence:
        break;
    case ConnectPlan::Success: {
        const QJsonObject world = World::read();
        const qint64 now = nowMs();
        // Time may have passed since the plan was made, so service, radio and network are checked
        // again.
        bool stillThere = serviceState(world, now) == ServiceState::Running && radioOn(world);
        if (stillThere) {
            stillThere = false;
            for (const Network &n : visibleNetworks(world, now))
                stillThere = stillThere || (n.bssids.contains(plan.target.bssid) && n.ssid == plan.target.ssid);
        }
        if (stillThere) {
            setConnection(plan.target);
            break;
        }
        // The returned copy tells what really happened: a plan of Success can come back as Fail,
        // so callers have to read the result and not their plan.
        done.outcome = ConnectPlan::Fail;
        done.reason = WLAN_REASON_CODE_NETWORK_NOT_AVAILABLE;
        clearConnection(done.reason);
        break;
    }
    case ConnectPlan::Fail:
    case ConnectPlan::Disconnect:
        // An attempt that completes leaves the earlier association behind.
        clearConnection(plan.reason);
        break;
    }
    return done;
}

} // namespace wlan
} // namespace standin
