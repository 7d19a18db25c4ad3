#include "sim/lib/HttpSim.h"
#include "sim/lib/SimControl.h"
#include "sim/lib/SimRequestLog.h"

#include <QFile>
#include <QJsonDocument>
#include <QMutex>
#include <QMutexLocker>

namespace {

struct Rule
{
    int id = 0;
    QString path;   // exact, or a prefix ending in "*"
    QString method; // empty: any
    int count = -1;
    QJsonObject fields;

    bool matches(const SimHttpRequest &req) const
    {
        if (!method.isEmpty() && method.toUtf8() != req.method)
            return false;
        const QString p = QString::fromUtf8(req.path);
        if (path.endsWith(QLatin1Char('*')))
            return p.startsWith(path.left(path.size() - 1));
        return p == path;
    }
};

} // namespace

QJsonObject HttpSimRequest::toJson() const
{
    QJsonObject o = SimHttpRequest::toJson();
    o.insert(QStringLiteral("seq"), seq);
    o.insert(QStringLiteral("rule"), rule);
    o.insert(QStringLiteral("status"), status);
    return o;
}

class HttpSimPrivate
{
public:
    HttpSimPrivate()
        : server(new SimHttpServer([this](const SimHttpRequest &req) { return handle(req); }))
    {
    }

    SimReplyPlan handle(const SimHttpRequest &req)
    {
        QMutexLocker lock(&mutex);
        HttpSimRequest rec;
        static_cast<SimHttpRequest &>(rec) = req;
        SimReplyPlan plan;
        const Rule *rule = nullptr;
        Rule used;
        for (int i = rules.size() - 1; i >= 0; --i) {
            if (!rules.at(i).matches(req))
                continue;
            used = rules.at(i);
            rule = &used;
            if (rules[i].count > 0 && --rules[i].count == 0)
                rules.removeAt(i);
            break;
        }
        if (!rule) {
            rec.status = 404;
            plan.bytes = SimHttpServer::response(404, {{"Content-Type", "text/plain"}}, "Not Found\n");
        } else {
            const QJsonObject &s = rule->fields;
            rec.rule = rule->id;
            const int status = s.value(QStringLiteral("status")).toInt(200);
            QByteArray body;
            if (s.contains(QStringLiteral("bodyFile"))) {
                QFile f(s.value(QStringLiteral("bodyFile")).toString());
                if (f.open(QIODevice::ReadOnly))
                    body = f.readAll();
            } else if (s.contains(QStringLiteral("bodyBase64"))) {
                body = QByteArray::fromBase64(s.value(QStringLiteral("bodyBase64")).toString().toLatin1());
            } else {
                body = s.value(QStringLiteral("body")).toString().toUtf8();
            }
            SimHeaders headers;
            headers.append({"Content-Type",
                            s.value(QStringLiteral("contentType"))
                                .toString(QStringLiteral("application/octet-stream"))
                                .toUtf8()});
            const QJsonObject hs = s.value(QStringLiteral("headers")).toObject();
            for (auto h = hs.begin(); h != hs.end(); ++h)
                headers.append({h.key().toUtf8(), h.value().toString().toUtf8()});
            // A generated body after the fixed one; -1: without end.
            const qint64 stream = qint64(s.value(QStringLiteral("stream")).toDouble(0));
            const bool announced = stream >= 0 && s.value(QStringLiteral("contentLength")).toBool(true);
            if (stream > 0 && announced)
                headers.append({"Content-Length", QByteArray::number(qint64(body.size()) + stream)});
            const QByteArray reason = s.contains(QStringLiteral("reason"))
                                          ? s.value(QStringLiteral("reason")).toString().toUtf8()
                                          : QByteArray();
            plan.bytes = SimHttpServer::response(status, headers, req.method == "HEAD" ? QByteArray() : body,
                                                 reason);
            if (req.method == "HEAD") {
                // Announce the body a GET would get.
                plan.bytes.replace("Content-Length: 0\r\n",
                                   "Content-Length: " + QByteArray::number(body.size()) + "\r\n");
            }
            if (!announced)
                plan.bytes.replace("Content-Length: " + QByteArray::number(body.size()) + "\r\n", QByteArray());
            const qint64 fill = qint64(s.value(QStringLiteral("fillBytes")).toDouble(0));
            if (fill > 0 && req.method != "HEAD") {
                SimHeaders withLength = headers;
                withLength.append({"Content-Length", QByteArray::number(body.size() + fill)});
                plan.bytes = SimHttpServer::response(status, withLength, body, reason);
            } else if (fill < 0 && req.method != "HEAD") {
                // No length: the body ends when the connection does.
                QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' '
                                 + (reason.isNull() ? SimHttpServer::reasonPhrase(status) : reason) + "\r\n";
                for (const auto &h : headers)
                    out += h.first + ": " + h.second + "\r\n";
                plan.bytes = out + "Connection: close\r\n\r\n" + body;
            }
            if (req.method != "HEAD") {
                // A stream takes the place of the filler.
                plan.fill = stream != 0 ? s.value(QStringLiteral("streamFill")).toString().toUtf8() : QByteArray();
                plan.fillBytes = stream != 0 ? stream : fill;
                plan.dripMs = qint64(s.value(QStringLiteral("dripMs")).toDouble(0));
                plan.dripBytes = qint64(s.value(QStringLiteral("dripBytes")).toDouble(1));
                plan.dripFrom = -1;
            }
            plan.delayMs = s.value(QStringLiteral("delayMs")).toInt(0);
            const QString abort = s.value(QStringLiteral("abort")).toString();
            if (s.value(QStringLiteral("hang")).toBool()) {
                plan.mode = SimReplyPlan::Hang;
            } else if (abort == QLatin1String("close")) {
                plan.mode = SimReplyPlan::Close;
            } else if (abort == QLatin1String("reset")) {
                plan.mode = SimReplyPlan::Reset;
            } else if (s.contains(QStringLiteral("abortAfter")) && stream == 0 && plan.dripMs <= 0) {
                // Headers and the first abortAfter bytes of the body, then close.
                const qint64 head = plan.bytes.size() - body.size();
                plan.sendBytes = head + qMax(0, s.value(QStringLiteral("abortAfter")).toInt());
            }
            rec.status = plan.mode == SimReplyPlan::Reply ? status : 0;
        }
        log.append(rec);
        return plan;
    }

    mutable QMutex mutex;
    QList<Rule> rules;
    int nextRule = 1;
    SimRequestLog<HttpSimRequest> log;
    QString hostPort;
    std::unique_ptr<SimHttpServer> server;
};

HttpSim::HttpSim() : d(new HttpSimPrivate) {}

HttpSim::~HttpSim()
{
    d->server.reset();
}

int HttpSim::listen(const QString &address, int port)
{
    const int p = d->server->listen(address, port);
    if (p > 0) {
        QMutexLocker lock(&d->mutex);
        if (d->hostPort.isEmpty())
            d->hostPort = address + QLatin1Char(':') + QString::number(p);
    }
    return p;
}

QString HttpSim::hostPort() const
{
    QMutexLocker lock(&d->mutex);
    return d->hostPort;
}

int HttpSim::addRule(const QJsonObject &fields)
{
    Rule r;
    r.path = fields.value(QStringLiteral("path")).toString();
    if (!r.path.startsWith(QLatin1Char('/')) && r.path != QLatin1String("*"))
        return -1;
    r.method = fields.value(QStringLiteral("method")).toString();
    r.count = fields.value(QStringLiteral("count")).toInt(-1);
    if (r.count == 0)
        return -1;
    r.fields = fields;
    QMutexLocker lock(&d->mutex);
    r.id = d->nextRule++;
    d->rules.append(r);
    return r.id;
}

bool HttpSim::removeRule(int id)
{
    QMutexLocker lock(&d->mutex);
    return d->rules.removeIf([id](const Rule &r) { return r.id == id; }) > 0;
}

void HttpSim::clearRules()
{
    QMutexLocker lock(&d->mutex);
    d->rules.clear();
}

QJsonArray HttpSim::rules() const
{
    QMutexLocker lock(&d->mutex);
    QJsonArray a;
    for (const Rule &r : d->rules) {
        QJsonObject o = r.fields;
        o.insert(QStringLiteral("id"), r.id);
        o.insert(QStringLiteral("count"), r.count);
        a.append(o);
    }
    return a;
}

QList<HttpSimRequest> HttpSim::requests() const
{
    return d->log.records();
}

int HttpSim::requestCount(const QString &path) const
{
    return d->log.count([&path](const HttpSimRequest &r) { return path.isEmpty() || QString::fromUtf8(r.path) == path; });
}

void HttpSim::clearRequests()
{
    d->log.clear();
}

void HttpSim::setRecordFile(const QString &path)
{
    d->log.setFile(path);
}

int HttpSim::openConnections() const
{
    return d->server->openConnections();
}

QJsonObject HttpSim::control(const QJsonObject &c)
{
    const QString cmd = c.value(QStringLiteral("cmd")).toString();
    using SimControl::fail;
    using SimControl::ok;
    if (cmd == QLatin1String("rule")) {
        QJsonObject r = c;
        r.remove(QStringLiteral("cmd"));
        const int id = addRule(r);
        return id < 0 ? fail(QStringLiteral("bad rule")) : ok({{QStringLiteral("id"), id}});
    }
    if (cmd == QLatin1String("unrule"))
        return removeRule(c.value(QStringLiteral("id")).toInt()) ? ok() : fail(QStringLiteral("no such rule"));
    if (cmd == QLatin1String("clear-rules")) {
        clearRules();
        return ok();
    }
    if (cmd == QLatin1String("rules"))
        return ok({{QStringLiteral("rules"), rules()}});
    if (cmd == QLatin1String("requests")) {
        const int since = c.value(QStringLiteral("since")).toInt(0);
        QJsonArray a;
        for (const HttpSimRequest &r : requests())
            if (r.seq > since)
                a.append(r.toJson());
        return ok({{QStringLiteral("requests"), a}});
    }
    if (cmd == QLatin1String("clear-requests")) {
        clearRequests();
        return ok();
    }
    if (cmd == QLatin1String("listen")) {
        const int p = listen(c.value(QStringLiteral("address")).toString(QStringLiteral("127.0.0.1")),
                             c.value(QStringLiteral("port")).toInt(0));
        return p < 0 ? fail(QStringLiteral("cannot listen")) : ok({{QStringLiteral("port"), p}});
    }
    return fail(QStringLiteral("unknown command %1").arg(cmd));
}
