#include "sim/lib/RouterSim.h"
#include "sim/lib/RouterSimRequest.h"
#include "sim/lib/SimControl.h"

#include <standin/machine.h>

#include <QFile>
#include <QJsonDocument>
#include <QMap>
#include <QMutexLocker>
#include <QSet>

#include <cstdio>

namespace {

using Fields = QList<QPair<QString, QString>>;

const qint64 kRepeatWindowMs = 1000; // the client's re-send follows at once
const qint64 kForeverMs = qint64(100) * 365 * 24 * 3600 * 1000;
const int kMaxRequests = 20000;
const double kHugeBytes = 400.0 * 1024 * 1024;
const quint32 kReasonNetworkNotAvailable = 0x0002800B;

const QSet<QString> &transportKinds()
{
    static const QSet<QString> k = {
        QStringLiteral("hang"),      QStringLiteral("refuse"),       QStringLiteral("close"),
        QStringLiteral("status"),    QStringLiteral("fault"),        QStringLiteral("empty"),
        QStringLiteral("nonxml"),    QStringLiteral("truncated"),    QStringLiteral("cut"),
        QStringLiteral("headers-only"), QStringLiteral("wrongroot"), QStringLiteral("nobody"),
        QStringLiteral("raw"),       QStringLiteral("bytes"),        QStringLiteral("hang-headers"),
        QStringLiteral("huge"),      QStringLiteral("endless"),      QStringLiteral("drop")};
    return k;
}

const QSet<QString> &modifierKinds()
{
    static const QSet<QString> k = {QStringLiteral("delay"), QStringLiteral("rc"),
                                    QStringLiteral("rc-absent"), QStringLiteral("missing"),
                                    QStringLiteral("duplicate"), QStringLiteral("drip"),
                                    QStringLiteral("field-bytes")};
    return k;
}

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

QString xmlText(const QString &v)
{
    QString out;
    for (const QChar c : v) {
        if (c == QLatin1Char('&'))
            out += QLatin1String("&amp;");
        else if (c == QLatin1Char('<'))
            out += QLatin1String("&lt;");
        else if (c == QLatin1Char('>'))
            out += QLatin1String("&gt;");
        else if (c == QLatin1Char('\r'))
            out += QLatin1String("&#13;"); // a bare CR reads as a line feed
        else
            out += c;
    }
    return out;
}

struct Router
{
    QString address;
    QList<int> ports{5000};
    QString mac;
    QString model = QStringLiteral("PX-R3200");
    QString firmware = QStringLiteral("V1.0.4.26");
    QString serial;
    QString description = QStringLiteral("Pendrax wireless router");
    QString ssid = QStringLiteral("tamrix_new");
    QString region = QStringLiteral("Europe");
    QString channel = QStringLiteral("Auto");
    QString wirelessMode = QStringLiteral("300Mbps");
    QString security = QStringLiteral("None"); // or "WPA2-PSK"
    QString passphrase;
    QString adminPassword = QStringLiteral("admin");
    QString wanDetect = QStringLiteral("DHCP");
    QJsonObject wan{{QStringLiteral("ConnectionType"), QStringLiteral("DHCP")}};
    qint64 uptimeBase = 0; // seconds of uptime at bootAt
    qint64 bootAt = 0;
    int rebootMs = 15000;
    bool requireSession = true;
    bool world = true;
    int signal = 80;

    bool up = true;
    qint64 downUntil = 0; // while down: when it comes back, -1 never
    int generation = 0;   // a new one for every power change
    bool sessionOpen = false;
    QString sessionId;
    QJsonObject staged;

    qint64 uptime() const { return uptimeBase + qMax<qint64>(0, standin::nowMs() - bootAt) / 1000; }
    bool secured() const
    {
        return security.compare(QLatin1String("None"), Qt::CaseInsensitive) != 0;
    }
};

struct Fault
{
    int id = 0;
    QString router = QStringLiteral("*");
    int port = 0;
    QString action = QStringLiteral("*");
    QString kind;
    int count = 1; // -1: always
    QJsonObject params;

    QJsonObject toJson() const
    {
        QJsonObject o = params;
        o.insert(QStringLiteral("id"), id);
        o.insert(QStringLiteral("router"), router);
        o.insert(QStringLiteral("port"), port);
        o.insert(QStringLiteral("action"), action);
        o.insert(QStringLiteral("kind"), kind);
        o.insert(QStringLiteral("count"), count);
        return o;
    }
};

// A request left without reply: the client's re-send meets the same faults.
struct Memo
{
    QString router;
    int port = 0;
    QByteArray body;
    qint64 time = 0;
    QList<Fault> faults;
};

QString argOf(const Fields &args, const QString &name)
{
    for (const auto &a : args)
        if (a.first == name)
            return a.second;
    return QString();
}

bool hasArg(const Fields &args, const QString &name)
{
    for (const auto &a : args)
        if (a.first == name)
            return true;
    return false;
}

struct Result
{
    QString code = QStringLiteral("000");
    bool codeElement = true;
    Fields fields;
    QMap<QString, QByteArray> raw; // field -> bytes sent in place of its text
    bool reboot = false;
};

QByteArray envelope(const QString &urn, const QString &action, const Result &r)
{
    QString s = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                               "<soap-env:Envelope "
                               "xmlns:soap-env=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                               "soap-env:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">\r\n"
                               "<soap-env:Body>\r\n");
    s += QStringLiteral("<m:%1Response xmlns:m=\"%2\">\r\n").arg(action, urn);
    QByteArray out = s.toUtf8();
    for (const auto &f : r.fields) {
        const QByteArray tag = f.first.toUtf8();
        out += '<' + tag + '>';
        out += r.raw.contains(f.first) ? r.raw.value(f.first) : xmlText(f.second).toUtf8();
        out += "</" + tag + ">\r\n";
    }
    s = QStringLiteral("</m:%1Response>\r\n").arg(action);
    if (r.codeElement)
        s += QStringLiteral("<ResponseCode>%1</ResponseCode>\r\n").arg(xmlText(r.code));
    s += QStringLiteral("</soap-env:Body>\r\n</soap-env:Envelope>\r\n");
    return out + s.toUtf8();
}

QByteArray faultEnvelope(const QString &code)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                          "<soap-env:Envelope "
                          "xmlns:soap-env=\"http://schemas.xmlsoap.org/soap/envelope/\">\r\n"
                          "<soap-env:Body>\r\n"
                          "<soap-env:Fault>\r\n"
                          "<faultcode>soap-env:Client</faultcode>\r\n"
                          "<faultstring>UPnPError</faultstring>\r\n"
                          "<detail><UPnPError><errorCode>%1</errorCode></UPnPError></detail>\r\n"
                          "</soap-env:Fault>\r\n"
                          "<ResponseCode>%1</ResponseCode>\r\n"
                          "</soap-env:Body>\r\n"
                          "</soap-env:Envelope>\r\n")
        .arg(code)
        .toUtf8();
}

SimHeaders xmlHeaders()
{
    return {{"Content-Type", "text/xml; charset=\"utf-8\""}, {"Server", "zavmo-routersim"}};
}

QJsonArray portsJson(const QList<int> &ports)
{
    QJsonArray a;
    for (int p : ports)
        a.append(p);
    return a;
}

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
    for (auto it = o.begin(); it != o.end(); ++it) {
        const QString k = it.key();
        const QJsonValue v = it.value();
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

bool touchesWlan(const QJsonObject &changes)
{
    for (const char *k : {"ssid", "security", "passphrase", "mac", "signal"})
        if (changes.contains(QLatin1String(k)))
            return true;
    return false;
}

} // namespace

class RouterSimPrivate
{
public:
    RouterSimPrivate()
        : server(new SimHttpServer([this](const SimHttpRequest &req) { return handle(req); },
                                   [this](const QString &address, int port) { return drops(address, port); }))
    {
    }

    SimReplyPlan handle(const SimHttpRequest &req);
    // A "drop" fault for a new connection: it is closed before its request
    // is read.
    bool drops(const QString &address, int port);
    Result execute(Router &r, const QString &service, const SoapCall &call);
    void commit(Router &r);
    // Writes the router's WiFi and presence into the world; drops the PC's
    // association with it when asked.
    void syncWorld(const Router &r, bool dropAssociation);
    void goDown(const QString &address, qint64 downMs);
    void comeUp(const QString &address, int generation);
    bool listenAll(const Router &r);
    void record(RouterSimRequest &rec);

    mutable QMutex mutex;
    QMap<QString, Router> routers;
    QList<Fault> faults;
    int nextFault = 1;
    QList<Memo> memos;
    QList<RouterSimRequest> requests;
    int seq = 0;
    QString recordFile;
    std::unique_ptr<SimHttpServer> server;
};

QString RouterSimRequest::arg(const QString &name) const
{
    return argOf(args, name);
}

QStringList RouterSimRequest::argNames() const
{
    QStringList out;
    for (const auto &a : args)
        out.append(a.first);
    return out;
}

QJsonObject RouterSimRequest::toJson() const
{
    QJsonObject o = SimHttpRequest::toJson();
    QJsonArray a;
    for (const auto &x : args)
        a.append(QJsonArray{x.first, x.second});
    o.insert(QStringLiteral("seq"), seq);
    o.insert(QStringLiteral("router"), router);
    o.insert(QStringLiteral("soapAction"), soapAction);
    o.insert(QStringLiteral("sessionId"), sessionId);
    o.insert(QStringLiteral("serviceUrn"), serviceUrn);
    o.insert(QStringLiteral("service"), service);
    o.insert(QStringLiteral("action"), action);
    o.insert(QStringLiteral("args"), a);
    o.insert(QStringLiteral("faults"), QJsonArray::fromStringList(faults));
    o.insert(QStringLiteral("repeat"), repeat);
    o.insert(QStringLiteral("executed"), executed);
    o.insert(QStringLiteral("status"), status);
    o.insert(QStringLiteral("responseCode"),
             responseCode.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(responseCode));
    o.insert(QStringLiteral("refusal"), refusal);
    o.insert(QStringLiteral("refusalDetail"), refusalDetail);
    return o;
}

static bool actionMatches(const QString &pattern, const QString &service, const QString &action)
{
    if (pattern.isEmpty() || pattern == QLatin1String("*"))
        return true;
    const int hash = pattern.indexOf(QLatin1Char('#'));
    if (hash < 0)
        return pattern == action;
    const QString s = pattern.left(hash), a = pattern.mid(hash + 1);
    return (s == QLatin1String("*") || s == service) && (a == QLatin1String("*") || a == action);
}

SimReplyPlan RouterSimPrivate::handle(const SimHttpRequest &req)
{
    QMutexLocker lock(&mutex);
    RouterSimRequest rec;
    static_cast<SimHttpRequest &>(rec) = req;
    rec.router = req.address;
    SimReplyPlan plan;

    auto it = routers.find(req.address);
    if (it == routers.end() || !it->up) {
        plan.mode = SimReplyPlan::Reset;
        record(rec);
        return plan;
    }
    Router &r = *it;

    const CheckedSoapRequest checked = checkSoapRequest(req.headers, req.body);
    const SoapCall &call = checked.call;
    const QString &soapAction = checked.soapAction;
    rec.soapAction = soapAction;
    rec.sessionId = call.sessionId;
    rec.action = call.action;
    rec.args = call.args;
    rec.serviceUrn = call.urn.isEmpty() ? soapAction.section(QLatin1Char('#'), 0, 0) : call.urn;
    rec.service = soapServiceName(rec.serviceUrn);
    if (rec.action.isEmpty())
        rec.action = soapAction.section(QLatin1Char('#'), 1);

    // Faults: the re-send of a request left without reply meets the same
    // ones; any other request consumes one call of each matching fault.
    QList<Fault> applied;
    const qint64 now = standin::nowMs();
    for (int i = memos.size() - 1; i >= 0; --i)
        if (now - memos[i].time > kRepeatWindowMs)
            memos.removeAt(i);
    for (int i = 0; i < memos.size(); ++i) {
        const Memo &m = memos.at(i);
        if (m.router == r.address && m.port == req.port && m.body == req.body) {
            applied = m.faults;
            rec.repeat = true;
            memos.removeAt(i);
            break;
        }
    }
    if (!rec.repeat) {
        for (int i = 0; i < faults.size();) {
            Fault &f = faults[i];
            const bool match = f.kind != QLatin1String("drop")
                               && (f.router == QLatin1String("*") || f.router == r.address)
                               && (f.port == 0 || f.port == req.port)
                               && actionMatches(f.action, rec.service, rec.action);
            if (match) {
                applied.append(f);
                if (f.count > 0 && --f.count == 0) {
                    faults.removeAt(i);
                    continue;
                }
            }
            ++i;
        }
    }

    const Fault *transport = nullptr;
    const Fault *rcFault = nullptr;
    for (const Fault &f : applied) {
        rec.faults.append(f.kind);
        if (f.kind == QLatin1String("delay"))
            plan.delayMs += f.params.value(QStringLiteral("ms")).toInt(1000);
        else if (f.kind == QLatin1String("rc") || f.kind == QLatin1String("rc-absent"))
            rcFault = &f;
        else if (!transport && transportKinds().contains(f.kind))
            transport = &f;
    }
    const bool refusedByFault =
        rcFault && rcFault->kind == QLatin1String("rc")
        && rcFault->params.value(QStringLiteral("value")).toVariant().toString().toInt() != 0;

    Result result;
    QByteArray body;
    int status = 200;
    SimHeaders headers = xmlHeaders();
    if (!transport) {
        if (req.method != "POST") {
            status = 405;
            body = "Method Not Allowed\n";
            headers = {{"Content-Type", "text/plain"}};
        } else if (req.path != "/soap/server_sa/") {
            status = 404;
            body = "Not Found\n";
            headers = {{"Content-Type", "text/plain"}};
        } else if (checked.refusal.refused()) {
            status = 500;
            body = soapRefusalEnvelope(checked.refusal);
            rec.refusal = checked.refusal.reason;
            rec.refusalDetail = checked.refusal.detail;
            rec.responseCode = QString::number(checked.refusal.errorCode);
        } else {
            if (!refusedByFault) {
                result = execute(r, rec.service, call);
                rec.executed = result.code == QLatin1String("000");
            }
            for (const Fault &f : applied) {
                if (f.kind == QLatin1String("rc")) {
                    result.code = f.params.value(QStringLiteral("value")).toVariant().toString();
                    result.codeElement = true;
                } else if (f.kind == QLatin1String("rc-absent")) {
                    result.codeElement = false;
                } else if (f.kind == QLatin1String("missing")) {
                    const QString field = f.params.value(QStringLiteral("field")).toString();
                    for (int i = result.fields.size() - 1; i >= 0; --i)
                        if (result.fields.at(i).first == field)
                            result.fields.removeAt(i);
                } else if (f.kind == QLatin1String("duplicate")) {
                    const QString field = f.params.value(QStringLiteral("field")).toString();
                    const QString value = f.params.contains(QStringLiteral("value"))
                                              ? f.params.value(QStringLiteral("value")).toString()
                                              : argOf(result.fields, field) + QStringLiteral("-dup");
                    result.fields.append({field, value});
                } else if (f.kind == QLatin1String("field-bytes")) {
                    const QString field = f.params.value(QStringLiteral("field")).toString();
                    result.raw.insert(field,
                                      QByteArray::fromHex(f.params.value(QStringLiteral("hex")).toString().toLatin1()));
                }
            }
            body = envelope(rec.serviceUrn, rec.action, result);
            rec.responseCode = result.codeElement ? result.code : QString();
        }
        plan.bytes = SimHttpServer::response(status, headers, body);
    } else {
        const QString kind = transport->kind;
        const QJsonObject &p = transport->params;
        const QByteArray normal = envelope(rec.serviceUrn, rec.action, Result());
        if (kind == QLatin1String("hang")) {
            plan.mode = SimReplyPlan::Hang;
            status = 0;
        } else if (kind == QLatin1String("refuse")) {
            plan.mode = SimReplyPlan::Reset;
            status = 0;
        } else if (kind == QLatin1String("close")) {
            plan.mode = SimReplyPlan::Close;
            status = 0;
        } else if (kind == QLatin1String("status")) {
            status = p.value(QStringLiteral("status")).toInt(500);
            if (p.contains(QStringLiteral("body"))) {
                body = p.value(QStringLiteral("body")).toString().toUtf8();
            } else if (status == 500) {
                body = faultEnvelope(QStringLiteral("401"));
            } else {
                body = SimHttpServer::reasonPhrase(status) + "\n";
                headers = {{"Content-Type", "text/plain"}};
            }
            if (status >= 300 && status < 400)
                headers.append({"Location", p.value(QStringLiteral("location"))
                                                .toString(QStringLiteral("http://%1/").arg(r.address))
                                                .toUtf8()});
            plan.bytes = SimHttpServer::response(status, headers, body);
        } else if (kind == QLatin1String("fault")) {
            status = p.value(QStringLiteral("status")).toInt(200);
            plan.bytes = SimHttpServer::response(
                status, headers, faultEnvelope(p.value(QStringLiteral("code")).toString(QStringLiteral("401"))));
        } else if (kind == QLatin1String("empty")) {
            plan.bytes = SimHttpServer::response(200, headers, QByteArray());
        } else if (kind == QLatin1String("nonxml")) {
            plan.bytes = SimHttpServer::response(200, headers, "Router busy, please try again later.\n");
        } else if (kind == QLatin1String("truncated")) {
            plan.bytes = SimHttpServer::response(200, headers, normal.left(normal.size() / 2));
        } else if (kind == QLatin1String("cut") || kind == QLatin1String("headers-only")) {
            const QByteArray full = SimHttpServer::response(200, headers, normal);
            plan.bytes = full;
            const qint64 head = full.size() - normal.size();
            plan.sendBytes = kind == QLatin1String("cut") ? head + normal.size() / 2 : head;
        } else if (kind == QLatin1String("wrongroot")) {
            QByteArray b = normal;
            b.replace("soap-env:Envelope", "soap-env:Reply");
            plan.bytes = SimHttpServer::response(200, headers, b);
        } else if (kind == QLatin1String("nobody")) {
            plan.bytes = SimHttpServer::response(
                200, headers,
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<soap-env:Envelope "
                "xmlns:soap-env=\"http://schemas.xmlsoap.org/soap/envelope/\">\r\n"
                "<soap-env:Header><SessionID>" + call.sessionId.toUtf8()
                    + "</SessionID></soap-env:Header>\r\n</soap-env:Envelope>\r\n");
        } else if (kind == QLatin1String("raw")) {
            status = p.value(QStringLiteral("status")).toInt(200);
            SimHeaders hs;
            const QJsonValue hv = p.value(QStringLiteral("headers"));
            if (hv.isObject()) {
                const QJsonObject ho = hv.toObject();
                for (auto h = ho.begin(); h != ho.end(); ++h)
                    hs.append({h.key().toUtf8(), h.value().toString().toUtf8()});
            } else if (hv.isArray()) {
                for (const QJsonValue &h : hv.toArray())
                    hs.append({h.toArray().at(0).toString().toUtf8(), h.toArray().at(1).toString().toUtf8()});
            } else {
                hs = headers;
            }
            const QByteArray reason = p.contains(QStringLiteral("reason"))
                                          ? p.value(QStringLiteral("reason")).toString().toUtf8()
                                          : QByteArray();
            plan.bytes = SimHttpServer::response(status, hs, p.value(QStringLiteral("body")).toString().toUtf8(),
                                                 reason);
        } else if (kind == QLatin1String("hang-headers")) {
            const QByteArray full = SimHttpServer::response(200, headers, normal);
            plan.bytes = full;
            plan.sendBytes = full.size() - normal.size();
            plan.hold = true;
        } else if (kind == QLatin1String("huge") || kind == QLatin1String("endless")) {
            // The normal envelope with filler in a comment inside its body:
            // well-formed, just far too large.
            const QByteArray open = "<soap-env:Body>\r\n";
            const int at = normal.indexOf(open) + open.size();
            const QByteArray head = normal.left(at) + "<!--";
            const QByteArray tail = "-->\r\n" + normal.mid(at);
            if (kind == QLatin1String("huge")) {
                const qint64 total = qMax<qint64>(head.size() + tail.size(),
                                                  qint64(p.value(QStringLiteral("bytes")).toDouble(kHugeBytes)));
                SimHeaders hs = headers;
                hs.append({"Content-Length", QByteArray::number(total)});
                plan.bytes = SimHttpServer::response(200, hs, head);
                plan.fillBytes = total - head.size() - tail.size();
            } else {
                // No length: the body ends when the connection does.
                QByteArray out = "HTTP/1.1 200 OK\r\n";
                for (const auto &h : headers)
                    out += h.first + ": " + h.second + "\r\n";
                plan.bytes = out + "Connection: close\r\n\r\n" + head;
                plan.fillBytes = -1;
            }
            plan.tail = tail;
        } else if (kind == QLatin1String("bytes")) {
            status = 0;
            plan.bytes = p.contains(QStringLiteral("base64"))
                             ? QByteArray::fromBase64(p.value(QStringLiteral("base64")).toString().toLatin1())
                             : p.value(QStringLiteral("data")).toString().toUtf8();
        }
    }
    for (const Fault &f : applied)
        if (f.kind == QLatin1String("drip")) {
            plan.chunkBytes = qMax(1, f.params.value(QStringLiteral("chunk")).toInt(16));
            plan.chunkDelayMs = qMax(1, f.params.value(QStringLiteral("ms")).toInt(100));
        }
    rec.status = (plan.mode == SimReplyPlan::Reply) ? status : 0;
    if (rec.executed && result.reboot) {
        const QString address = r.address;
        const qint64 downMs = r.rebootMs;
        plan.afterReply = [this, address, downMs] { goDown(address, downMs); };
    }
    if (!rec.repeat && (plan.mode == SimReplyPlan::Close || plan.mode == SimReplyPlan::Reset)) {
        Memo m;
        m.router = r.address;
        m.port = req.port;
        m.body = req.body;
        m.time = now;
        m.faults = applied;
        memos.append(m);
    }
    record(rec);
    return plan;
}

bool RouterSimPrivate::drops(const QString &address, int port)
{
    QMutexLocker lock(&mutex);
    for (int i = 0; i < faults.size(); ++i) {
        Fault &f = faults[i];
        if (f.kind != QLatin1String("drop") || (f.router != QLatin1String("*") && f.router != address)
            || (f.port != 0 && f.port != port))
            continue;
        if (f.count > 0 && --f.count == 0)
            faults.removeAt(i);
        return true;
    }
    return false;
}

Result RouterSimPrivate::execute(Router &r, const QString &service, const SoapCall &call)
{
    Result res;
    const QString &a = call.action;
    auto sessionOk = [&] {
        return !r.requireSession || (r.sessionOpen && call.sessionId == r.sessionId);
    };
    auto refuse = [&] {
        res.code = QStringLiteral("401");
        return res;
    };
    QJsonObject wlan = r.staged.value(QStringLiteral("wlan")).toObject();

    if (service == QLatin1String("DeviceInfo") && a == QLatin1String("GetInfo")) {
        res.fields = {{QStringLiteral("NewModelName"), r.model},
                      {QStringLiteral("NewDescription"), r.description},
                      {QStringLiteral("NewSerialNumber"), r.serial},
                      {QStringLiteral("NewFirmwareVersion"), r.firmware}};
    } else if (service == QLatin1String("DeviceInfo") && a == QLatin1String("GetSysUpTime")) {
        const qint64 s = r.uptime();
        const qint64 days = s / 86400;
        res.fields = {{QStringLiteral("SysUpTime"),
                       QStringLiteral("%1 %2 %3:%4:%5")
                           .arg(days)
                           .arg(days == 1 ? QStringLiteral("day") : QStringLiteral("days"))
                           .arg((s / 3600) % 24, 2, 10, QLatin1Char('0'))
                           .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
                           .arg(s % 60, 2, 10, QLatin1Char('0'))}};
    } else if (service == QLatin1String("WLANConfiguration") && a == QLatin1String("GetInfo")) {
        res.fields = {{QStringLiteral("NewEnable"), QStringLiteral("1")},
                      {QStringLiteral("NewSSIDBroadcast"), QStringLiteral("1")},
                      {QStringLiteral("NewStatus"), QStringLiteral("Up")},
                      {QStringLiteral("NewSSID"), r.ssid},
                      {QStringLiteral("NewRegion"), r.region},
                      {QStringLiteral("NewChannel"), r.channel},
                      {QStringLiteral("NewWirelessMode"), r.wirelessMode},
                      {QStringLiteral("NewBasicEncryptionModes"),
                       r.secured() ? QStringLiteral("WPA2") : QStringLiteral("None")},
                      {QStringLiteral("NewWPAEncryptionModes"), r.secured() ? r.security : QStringLiteral("None")},
                      {QStringLiteral("NewWLANMACAddress"), r.mac}};
    } else if (service == QLatin1String("WLANConfiguration") && a == QLatin1String("GetWPASecurityKeys")) {
        res.fields = {{QStringLiteral("NewWPAPassphrase"), r.passphrase}};
    } else if (service == QLatin1String("WLANConfiguration")
               && (a == QLatin1String("SetWLANNoSecurity") || a == QLatin1String("SetWLANWPAPSKByPassphrase"))) {
        if (!sessionOk())
            return refuse();
        const bool secure = a == QLatin1String("SetWLANWPAPSKByPassphrase");
        for (const char *f : {"NewSSID", "NewRegion", "NewChannel", "NewWirelessMode"})
            if (hasArg(call.args, QLatin1String(f)))
                wlan.insert(QLatin1String(f), argOf(call.args, QLatin1String(f)));
        wlan.insert(QStringLiteral("security"),
                    secure ? argOf(call.args, QStringLiteral("NewWPAEncryptionModes")) : QStringLiteral("None"));
        wlan.insert(QStringLiteral("passphrase"),
                    secure ? argOf(call.args, QStringLiteral("NewWPAPassphrase")) : QString());
        r.staged.insert(QStringLiteral("wlan"), wlan);
    } else if (service == QLatin1String("LANConfigSecurity") && a == QLatin1String("GetInfo")) {
        res.fields = {{QStringLiteral("NewPassword"), r.adminPassword}};
    } else if (service == QLatin1String("LANConfigSecurity") && a == QLatin1String("SetConfigPassword")) {
        if (!sessionOk())
            return refuse();
        r.staged.insert(QStringLiteral("adminPassword"), argOf(call.args, QStringLiteral("NewPassword")));
    } else if (service == QLatin1String("DeviceConfig") && a == QLatin1String("ConfigurationStarted")) {
        const QString id = argOf(call.args, QStringLiteral("NewSessionID"));
        r.sessionOpen = true;
        r.sessionId = id.isEmpty() ? call.sessionId : id;
        r.staged = QJsonObject();
    } else if (service == QLatin1String("DeviceConfig") && a == QLatin1String("ConfigurationFinished")) {
        if (!r.sessionOpen || !sessionOk())
            return refuse();
        commit(r);
        res.reboot = argOf(call.args, QStringLiteral("NewStatus")) == QLatin1String("RebootRequired");
    } else if (service == QLatin1String("WANIPConnection") && a == QLatin1String("SetIPInterfaceInfo")) {
        if (!sessionOk())
            return refuse();
        QJsonObject w{{QStringLiteral("ConnectionType"), QStringLiteral("Static")}};
        for (const auto &x : call.args)
            w.insert(x.first, x.second);
        r.staged.insert(QStringLiteral("wan"), w);
    } else if (service == QLatin1String("WANIPConnection") && a == QLatin1String("SetConnectionType")) {
        if (!sessionOk())
            return refuse();
        QJsonObject w{{QStringLiteral("ConnectionType"), argOf(call.args, QStringLiteral("NewConnectionType"))}};
        for (const auto &x : call.args)
            w.insert(x.first, x.second);
        r.staged.insert(QStringLiteral("wan"), w);
    } else if (service == QLatin1String("WANIPConnection") && a == QLatin1String("SetSmartWizardDetection")) {
        res.fields = {{QStringLiteral("NewConnectionType"), r.wanDetect}};
    } else {
        res.code = QStringLiteral("501");
    }
    return res;
}

void RouterSimPrivate::commit(Router &r)
{
    QStringList changed;
    const QJsonObject wlan = r.staged.value(QStringLiteral("wlan")).toObject();
    if (!wlan.isEmpty()) {
        if (wlan.contains(QStringLiteral("NewSSID")))
            r.ssid = wlan.value(QStringLiteral("NewSSID")).toString();
        if (wlan.contains(QStringLiteral("NewRegion")))
            r.region = wlan.value(QStringLiteral("NewRegion")).toString();
        if (wlan.contains(QStringLiteral("NewChannel")))
            r.channel = wlan.value(QStringLiteral("NewChannel")).toString();
        if (wlan.contains(QStringLiteral("NewWirelessMode")))
            r.wirelessMode = wlan.value(QStringLiteral("NewWirelessMode")).toString();
        r.security = wlan.value(QStringLiteral("security")).toString();
        if (r.security.isEmpty())
            r.security = QStringLiteral("WPA2-PSK");
        r.passphrase = wlan.value(QStringLiteral("passphrase")).toString();
        changed << QStringLiteral("wlan");
    }
    if (r.staged.contains(QStringLiteral("adminPassword"))) {
        r.adminPassword = r.staged.value(QStringLiteral("adminPassword")).toString();
        changed << QStringLiteral("adminPassword");
    }
    if (r.staged.contains(QStringLiteral("wan"))) {
        r.wan = r.staged.value(QStringLiteral("wan")).toObject();
        changed << QStringLiteral("wan");
    }
    r.staged = QJsonObject();
    r.sessionOpen = false;
    standin::journal(QStringLiteral("routersim.commit"),
                     {{QStringLiteral("router"), r.address},
                      {QStringLiteral("changes"), QJsonArray::fromStringList(changed)}});
    if (!wlan.isEmpty() && r.world)
        syncWorld(r, true);
}

void RouterSimPrivate::syncWorld(const Router &r, bool dropAssociation)
{
    if (!r.world)
        return;
    QJsonObject dropped;
    const qint64 now = standin::nowMs();
    standin::World::update([&](QJsonObject &doc) {
        QJsonObject wlan = doc.value(QStringLiteral("wlan")).toObject();
        QJsonArray networks = wlan.value(QStringLiteral("networks")).toArray();
        int index = -1;
        for (int i = 0; i < networks.size() && index < 0; ++i)
            for (const QJsonValue &b : networks.at(i).toObject().value(QStringLiteral("bssids")).toArray())
                if (normalisedMac(b.toString()) == r.mac)
                    index = i;
        QJsonObject n = index >= 0 ? networks.at(index).toObject() : QJsonObject();
        n.insert(QStringLiteral("ssid"), r.ssid);
        if (index < 0) {
            n.insert(QStringLiteral("bssids"), QJsonArray{r.mac});
            n.insert(QStringLiteral("gateway"), r.address);
        }
        n.insert(QStringLiteral("auth"), r.secured() ? QStringLiteral("wpa2psk") : QStringLiteral("open"));
        n.insert(QStringLiteral("key"), r.secured() ? r.passphrase : QString());
        n.insert(QStringLiteral("signal"), r.signal);
        if (r.up)
            n.remove(QStringLiteral("downUntil"));
        else
            n.insert(QStringLiteral("downUntil"), double(r.downUntil < 0 ? now + kForeverMs : r.downUntil));
        if (index >= 0)
            networks[index] = n;
        else
            networks.append(n);
        wlan.insert(QStringLiteral("networks"), networks);
        if (dropAssociation) {
            const QJsonObject c = wlan.value(QStringLiteral("connection")).toObject();
            if (!c.isEmpty() && normalisedMac(c.value(QStringLiteral("bssid")).toString()) == r.mac) {
                dropped = c;
                wlan.remove(QStringLiteral("connection"));
            }
        }
        doc.insert(QStringLiteral("wlan"), wlan);

        QJsonObject hosts = doc.value(QStringLiteral("hosts")).toObject();
        QJsonObject h{{QStringLiteral("up"), r.up || r.downUntil >= 0}};
        if (!r.up && r.downUntil >= 0)
            h.insert(QStringLiteral("downUntil"), double(r.downUntil));
        hosts.insert(r.address, h);
        doc.insert(QStringLiteral("hosts"), hosts);
    });
    if (!dropped.isEmpty())
        standin::journal(QStringLiteral("wlan.connection"),
                         {{QStringLiteral("event"), QStringLiteral("disconnected")},
                          {QStringLiteral("ssid"), dropped.value(QStringLiteral("ssid"))},
                          {QStringLiteral("bssid"), dropped.value(QStringLiteral("bssid"))},
                          {QStringLiteral("reason"), double(kReasonNetworkNotAvailable)}});
}

bool RouterSimPrivate::listenAll(const Router &r)
{
    QList<int> done;
    for (int port : r.ports) {
        if (server->listen(r.address, port) != port) {
            for (int p : done)
                server->unlisten(r.address, p);
            return false;
        }
        done.append(port);
    }
    return true;
}

void RouterSimPrivate::goDown(const QString &address, qint64 downMs)
{
    Router copy;
    int generation = 0;
    {
        QMutexLocker lock(&mutex);
        auto it = routers.find(address);
        if (it == routers.end())
            return;
        it->up = false;
        it->downUntil = downMs < 0 ? -1 : standin::nowMs() + standin::scaledMs(downMs);
        it->sessionOpen = false;
        it->staged = QJsonObject();
        generation = ++it->generation;
        copy = *it;
    }
    server->unlisten(address);
    server->abortPending(address);
    standin::journal(QStringLiteral("routersim.down"),
                     {{QStringLiteral("router"), address}, {QStringLiteral("until"), double(copy.downUntil)}});
    syncWorld(copy, true);
    if (downMs >= 0)
        server->runLater(standin::scaledMs(downMs), [this, address, generation] { comeUp(address, generation); });
}

void RouterSimPrivate::comeUp(const QString &address, int generation)
{
    Router copy;
    {
        QMutexLocker lock(&mutex);
        auto it = routers.find(address);
        if (it == routers.end() || it->up || (generation >= 0 && it->generation != generation))
            return;
        it->up = true;
        it->downUntil = 0;
        it->uptimeBase = 0;
        it->bootAt = standin::nowMs();
        ++it->generation;
        copy = *it;
    }
    if (!listenAll(copy))
        std::fprintf(stderr, "routersim: %s cannot listen again\n", qPrintable(address));
    standin::journal(QStringLiteral("routersim.up"), {{QStringLiteral("router"), address}});
    syncWorld(copy, false);
}

void RouterSimPrivate::record(RouterSimRequest &rec)
{
    rec.seq = ++seq;
    requests.append(rec);
    if (requests.size() > kMaxRequests)
        requests.removeFirst();
    if (!recordFile.isEmpty())
        appendSimRecord(recordFile, rec.toJson());
}

RouterSim::RouterSim() : d(new RouterSimPrivate) {}

RouterSim::~RouterSim()
{
    // Stop the server (and its thread) before the state it reads.
    d->server.reset();
}

QString RouterSim::addRouter(const QJsonObject &config)
{
    Router r;
    r.bootAt = standin::nowMs();
    QString error;
    if (!applyFields(r, config, &error)) {
        std::fprintf(stderr, "routersim: %s\n", qPrintable(error));
        return QString();
    }
    const bool pick = r.address.isEmpty();
    for (int attempt = 0; attempt < (pick ? 64 : 1); ++attempt) {
        if (pick)
            r.address = SimAddress::next();
        {
            QMutexLocker lock(&d->mutex);
            if (d->routers.contains(r.address))
                continue;
        }
        if (d->listenAll(r))
            break;
        if (!pick || attempt == 63)
            return QString();
    }
    if (r.mac.isEmpty()) {
        const QStringList o = r.address.split(QLatin1Char('.'));
        r.mac = QStringLiteral("A0B1C2%1%2%3")
                    .arg(o.value(1).toInt(), 2, 16, QLatin1Char('0'))
                    .arg(o.value(2).toInt(), 2, 16, QLatin1Char('0'))
                    .arg(o.value(3).toInt(), 2, 16, QLatin1Char('0'))
                    .toUpper();
    }
    if (r.serial.isEmpty())
        r.serial = QStringLiteral("PXR") + r.mac.right(8);
    {
        QMutexLocker lock(&d->mutex);
        d->routers.insert(r.address, r);
    }
    d->syncWorld(r, false);
    return r.address;
}

bool RouterSim::removeRouter(const QString &address)
{
    {
        QMutexLocker lock(&d->mutex);
        if (!d->routers.remove(address))
            return false;
    }
    d->server->unlisten(address);
    d->server->abortPending(address);
    return true;
}

QStringList RouterSim::routers() const
{
    QMutexLocker lock(&d->mutex);
    return d->routers.keys();
}

QJsonObject RouterSim::router(const QString &address) const
{
    QMutexLocker lock(&d->mutex);
    auto it = d->routers.constFind(address);
    return it == d->routers.constEnd() ? QJsonObject() : stateOf(*it);
}

bool RouterSim::setRouter(const QString &address, const QJsonObject &changes)
{
    Router copy;
    {
        QMutexLocker lock(&d->mutex);
        auto it = d->routers.find(address);
        if (it == d->routers.end())
            return false;
        Router r = *it;
        if (changes.contains(QStringLiteral("address")) || changes.contains(QStringLiteral("ports"))
            || !applyFields(r, changes, nullptr))
            return false;
        *it = r;
        copy = r;
    }
    if (touchesWlan(changes))
        d->syncWorld(copy, true);
    return true;
}

int RouterSim::addFault(const QJsonObject &fault)
{
    Fault f;
    f.kind = fault.value(QStringLiteral("kind")).toString();
    if (!transportKinds().contains(f.kind) && !modifierKinds().contains(f.kind))
        return -1;
    f.router = fault.value(QStringLiteral("router")).toString(QStringLiteral("*"));
    f.port = fault.value(QStringLiteral("port")).toInt(0);
    f.action = fault.value(QStringLiteral("action")).toString(QStringLiteral("*"));
    f.count = fault.value(QStringLiteral("count")).toInt(1);
    if (f.count == 0)
        return -1;
    f.params = fault;
    for (const char *k : {"id", "router", "port", "action", "kind", "count"})
        f.params.remove(QLatin1String(k));
    QMutexLocker lock(&d->mutex);
    f.id = d->nextFault++;
    d->faults.append(f);
    return f.id;
}

bool RouterSim::removeFault(int id)
{
    QMutexLocker lock(&d->mutex);
    return d->faults.removeIf([id](const Fault &f) { return f.id == id; }) > 0;
}

void RouterSim::clearFaults(const QString &router)
{
    QMutexLocker lock(&d->mutex);
    d->faults.removeIf([&router](const Fault &f) { return router.isEmpty() || f.router == router; });
    d->memos.clear();
}

QJsonArray RouterSim::faults() const
{
    QMutexLocker lock(&d->mutex);
    QJsonArray a;
    for (const Fault &f : d->faults)
        a.append(f.toJson());
    return a;
}

QList<RouterSimRequest> RouterSim::requests(const QString &router) const
{
    QMutexLocker lock(&d->mutex);
    if (router.isEmpty())
        return d->requests;
    QList<RouterSimRequest> out;
    for (const RouterSimRequest &r : d->requests)
        if (r.router == router)
            out.append(r);
    return out;
}

int RouterSim::requestCount(const QString &router, const QString &action) const
{
    QMutexLocker lock(&d->mutex);
    int n = 0;
    for (const RouterSimRequest &r : d->requests)
        if ((router.isEmpty() || r.router == router)
            && (action.isEmpty() || actionMatches(action, r.service, r.action)))
            ++n;
    return n;
}

void RouterSim::clearRequests()
{
    QMutexLocker lock(&d->mutex);
    d->requests.clear();
}

void RouterSim::setRecordFile(const QString &path)
{
    QMutexLocker lock(&d->mutex);
    d->recordFile = path;
}

QList<SimConnection> RouterSim::connections(const QString &router) const
{
    return d->server->connections(router);
}

int RouterSim::openConnections(const QString &router) const
{
    return d->server->openConnections(router);
}

int RouterSim::busyConnections(const QString &router) const
{
    int n = 0;
    for (const SimConnection &c : connections(router))
        n += c.closedAt == 0 && c.requests > 0 ? 1 : 0;
    return n;
}

bool RouterSim::setUp(const QString &address, bool up)
{
    {
        QMutexLocker lock(&d->mutex);
        auto it = d->routers.constFind(address);
        if (it == d->routers.constEnd())
            return false;
        if (it->up == up)
            return true;
    }
    if (up)
        d->comeUp(address, -1);
    else
        d->goDown(address, -1);
    return true;
}

bool RouterSim::reboot(const QString &address, int downMs)
{
    int ms = downMs;
    {
        QMutexLocker lock(&d->mutex);
        auto it = d->routers.constFind(address);
        if (it == d->routers.constEnd())
            return false;
        if (ms < 0)
            ms = it->rebootMs;
    }
    d->goDown(address, qMax(0, ms));
    return true;
}

QJsonObject RouterSim::control(const QJsonObject &c)
{
    const QString cmd = c.value(QStringLiteral("cmd")).toString();
    const QString address = c.value(QStringLiteral("address")).toString(c.value(QStringLiteral("router")).toString());
    using SimControl::fail;
    using SimControl::ok;
    if (cmd == QLatin1String("add")) {
        QJsonObject config = c.value(QStringLiteral("config")).toObject();
        if (config.isEmpty()) {
            config = c;
            config.remove(QStringLiteral("cmd"));
            if (config.contains(QStringLiteral("router")) && !config.contains(QStringLiteral("address")))
                config.insert(QStringLiteral("address"), config.take(QStringLiteral("router")));
        }
        const QString a = addRouter(config);
        return a.isEmpty() ? fail(QStringLiteral("cannot add router")) : ok({{QStringLiteral("address"), a}});
    }
    if (cmd == QLatin1String("remove"))
        return removeRouter(address) ? ok() : fail(QStringLiteral("no such router"));
    if (cmd == QLatin1String("routers")) {
        QJsonArray a;
        for (const QString &r : routers())
            a.append(router(r));
        return ok({{QStringLiteral("routers"), a}});
    }
    if (cmd == QLatin1String("get")) {
        const QJsonObject s = router(address);
        return s.isEmpty() ? fail(QStringLiteral("no such router")) : ok({{QStringLiteral("router"), s}});
    }
    if (cmd == QLatin1String("set")) {
        QJsonObject changes = c.value(QStringLiteral("changes")).toObject();
        if (changes.isEmpty()) {
            changes = c;
            for (const char *k : {"cmd", "address", "router"})
                changes.remove(QLatin1String(k));
        }
        return setRouter(address, changes) ? ok() : fail(QStringLiteral("cannot set"));
    }
    if (cmd == QLatin1String("fault")) {
        QJsonObject f = c;
        f.remove(QStringLiteral("cmd"));
        if (f.contains(QStringLiteral("address")))
            f.insert(QStringLiteral("router"), f.take(QStringLiteral("address")));
        const int id = addFault(f);
        return id < 0 ? fail(QStringLiteral("bad fault")) : ok({{QStringLiteral("id"), id}});
    }
    if (cmd == QLatin1String("unfault"))
        return removeFault(c.value(QStringLiteral("id")).toInt()) ? ok() : fail(QStringLiteral("no such fault"));
    if (cmd == QLatin1String("clear-faults")) {
        clearFaults(address);
        return ok();
    }
    if (cmd == QLatin1String("faults"))
        return ok({{QStringLiteral("faults"), faults()}});
    if (cmd == QLatin1String("requests")) {
        const int since = c.value(QStringLiteral("since")).toInt(0);
        QJsonArray a;
        for (const RouterSimRequest &r : requests(address))
            if (r.seq > since)
                a.append(r.toJson());
        return ok({{QStringLiteral("requests"), a}});
    }
    if (cmd == QLatin1String("clear-requests")) {
        clearRequests();
        return ok();
    }
    if (cmd == QLatin1String("connections")) {
        QJsonArray a;
        for (const SimConnection &s : connections(address))
            a.append(s.toJson());
        return ok({{QStringLiteral("connections"), a}, {QStringLiteral("open"), openConnections(address)}});
    }
    if (cmd == QLatin1String("down") || cmd == QLatin1String("up"))
        return setUp(address, cmd == QLatin1String("up")) ? ok() : fail(QStringLiteral("no such router"));
    if (cmd == QLatin1String("reboot"))
        return reboot(address, c.value(QStringLiteral("ms")).toInt(-1)) ? ok() : fail(QStringLiteral("no such router"));
    return fail(QStringLiteral("unknown command %1").arg(cmd));
}
