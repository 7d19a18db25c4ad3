// Faults injected per router, port and action: the transport kinds that
// answer in the router's place, the modifiers of its answer, and the
// client's re-send that meets the faults of the request it repeats.
#include "sim/lib/RouterSimInternal.h"

#include <standin/machine.h>

#include <QHash>
#include <QJsonArray>
#include <QSet>

#include <functional>

namespace routersim {

namespace {

// FaultBook::take drops a memo once it is older than this; at exactly 1000 ms it still matches.
const qint64 kRepeatWindowMs = 1000; // the client's re-send follows at once
// Used for "huge" when the fault gives no "bytes": 419430400 bytes, kept as a double because that
// is how the JSON value is read.
const double kHugeBytes = 400.0 * 1024 * 1024;

using TransportReply = std::function<int(const QJsonObject &params, const FaultContext &c, SimReplyPlan &plan)>;

QByteArray textOf(const QJsonObject &p, const char *key)
{
    return p.value(QLatin1String(key)).toString().toUtf8();
}

// Returns the status it was given so that a table entry can fill the plan and report the status in
// one expression.
int answer(SimReplyPlan &plan, int status, const SimHeaders &headers, const QByteArray &body)
{
    plan.bytes = SimHttpServer::response(status, headers, body);
    return status;
}

// Headers announcing the whole envelope, then only the first `keep` bytes
// of it.
int announced(SimReplyPlan &plan, const QByteArray &normal, qint64 keep, bool hold)
{
    plan.bytes = SimHttpServer::response(200, xmlHeaders(), normal);
    // The size of the header block is the whole response less the envelope. With a response of
    // 1200 bytes, an envelope of 1000 and keep 500, 1200 - 1000 + 500 = 700 bytes go out: 200 of
    // headers and half the envelope.
    plan.sendBytes = plan.bytes.size() - normal.size() + keep;
    plan.hold = hold;
    return 200;
}

// The normal envelope with filler in a comment inside its body: well-formed,
// just far too large (total bytes; -1: without end and without a length).
int oversized(SimReplyPlan &plan, const QByteArray &normal, qint64 total)
{
    const QByteArray open = "<soap-env:Body>\r\n";
    // Relies on the envelope having the Body start tag followed directly by CR LF, as
    // responseEnvelope writes it. The comment opens right after that line break, and the tail
    // closes it and resumes the envelope from the same point.
    const int at = normal.indexOf(open) + open.size();
    const QByteArray head = normal.left(at) + "<!--";
    plan.tail = "-->\r\n" + normal.mid(at);
    SimHeaders headers = xmlHeaders();
    if (total < 0) {
        // No length: the body ends when the connection does.
        QByteArray out = "HTTP/1.1 200 OK\r\n";
        for (const auto &h : headers)
            out += h.first + ": " + h.second + "\r\n";
        plan.bytes = out + "Connection: close\r\n\r\n" + head;
        plan.fillBytes = -1;
        return 200;
    }
    // The total can't be less than the fixed parts, or the filler size below would be negative.
    // With a head of 300 and a tail of 700 bytes, a total of 5000 leaves 4000 of filler, while a
    // total of 10 is raised to 1000 and leaves none.
    total = qMax<qint64>(head.size() + plan.tail.size(), total);
    headers.append({"Content-Length", QByteArray::number(total)});
    plan.bytes = SimHttpServer::response(200, headers, head);
    plan.fillBytes = total - head.size() - plan.tail.size();
    return 200;
}

// An explicit body wins, even an empty one. Without it a 500 carries a SOAP fault with code 401,
// and another status a line of plain text with its reason phrase.
int statusReply(const QJsonObject &p, const FaultContext &c, SimReplyPlan &plan)
{
    const int status = p.value(QStringLiteral("status")).toInt(500);
    SimHeaders headers = xmlHeaders();
    QByteArray body;
    if (p.contains(QStringLiteral("body"))) {
        body = textOf(p, "body");
    } else if (status == 500) {
        body = faultEnvelope(QStringLiteral("401"));
    } else {
        body = SimHttpServer::reasonPhrase(status) + "\n";
        headers = {{"Content-Type", "text/plain"}};
    }
    // Added after the headers are chosen, because the plain text branch replaces the whole list
    // and would lose it. Without "location" a redirect points at the router's own root.
    if (status >= 300 && status < 400)
        headers.append({"Location", p.value(QStringLiteral("location"))
                                        .toString(QStringLiteral("http://%1/").arg(c.address))
                                        .toUtf8()});
    return answer(plan, status, headers, body);
}

int rawReply(const QJsonObject &p, const FaultContext &, SimReplyPlan &plan)
{
    SimHeaders headers;
    const QJsonValue hv = p.value(QStringLiteral("headers"));
    if (hv.isObject()) {
        const QJsonObject ho = hv.toObject();
        // A JSON object holds each name once and doesn't keep the written order, so the array form
        // below is the one for repeated headers or a set order, as in [["X-A","1"],["X-A","2"]].
        for (auto h = ho.begin(); h != ho.end(); ++h)
            headers.append({h.key().toUtf8(), h.value().toString().toUtf8()});
    } else if (hv.isArray()) {
        for (const QJsonValue &h : hv.toArray())
            headers.append({h.toArray().at(0).toString().toUtf8(), h.toArray().at(1).toString().toUtf8()});
    } else {
        // The usual XML headers are used only if "headers" is neither an object nor an array; an
        // empty object or array adds no headers at all.
        headers = xmlHeaders();
    }
    const int status = p.value(QStringLiteral("status")).toInt(200);
    const QByteArray reason = p.contains(QStringLiteral("reason")) ? textOf(p, "reason") : QByteArray();
    plan.bytes = SimHttpServer::response(status, headers, textOf(p, "body"), reason);
    return status;
}

// Covers the kinds whose table entry is null. Whatever is not "hang" or "refuse" ends as a plain
// close.
SimReplyPlan::Mode silentMode(const QString &kind)
{
    if (kind == QLatin1String("hang"))
        return SimReplyPlan::Hang;
    return kind == QLatin1String("refuse") ? SimReplyPlan::Reset : SimReplyPlan::Close;
}

// Transport kinds: how the call is answered in the router's place.
const QHash<QString, TransportReply> &transportTable()
{
    // A null entry still counts as contained, so isTransportKind accepts the silent kinds, and
    // transportReply recognises them by their empty function.
    static const QHash<QString, TransportReply> t = {
        {QStringLiteral("hang"), nullptr},
        {QStringLiteral("refuse"), nullptr},
        {QStringLiteral("close"), nullptr},
        {QStringLiteral("drop"), nullptr}, // decided when the connection comes in
        {QStringLiteral("status"), statusReply},
        {QStringLiteral("raw"), rawReply},
        {QStringLiteral("fault"),
         [](const QJsonObject &p, const FaultContext &, SimReplyPlan &plan) {
             // The SOAP fault goes out under HTTP 200 unless told otherwise, unlike the "status"
             // kind, which defaults to 500.
             return answer(plan, p.value(QStringLiteral("status")).toInt(200), xmlHeaders(),
                           faultEnvelope(p.value(QStringLiteral("code")).toString(QStringLiteral("401"))));
         }},
        {QStringLiteral("empty"),
         [](const QJsonObject &, const FaultContext &, SimReplyPlan &plan) {
             return answer(plan, 200, xmlHeaders(), QByteArray());
         }},
        {QStringLiteral("nonxml"),
         [](const QJsonObject &, const FaultContext &, SimReplyPlan &plan) {
             return answer(plan, 200, xmlHeaders(), "Router busy, please try again later.\n");
         }},
        {QStringLiteral("truncated"),
         [](const QJsonObject &, const FaultContext &c, SimReplyPlan &plan) {
             // The response is built from the shortened envelope, so the HTTP message is complete
             // and only the XML breaks off. "cut" below differs: it announces the full envelope
             // and sends half of it.
             return answer(plan, 200, xmlHeaders(), c.normal.left(c.normal.size() / 2));
         }},
        {QStringLiteral("cut"),
         [](const QJsonObject &, const FaultContext &c, SimReplyPlan &plan) {
             return announced(plan, c.normal, c.normal.size() / 2, false);
         }},
        {QStringLiteral("headers-only"),
         [](const QJsonObject &, const FaultContext &c, SimReplyPlan &plan) {
             return announced(plan, c.normal, 0, false);
         }},
        {QStringLiteral("hang-headers"),
         [](const QJsonObject &, const FaultContext &c, SimReplyPlan &plan) {
             // The same bytes as "headers-only", but with hold set.
             return announced(plan, c.normal, 0, true);
         }},
        {QStringLiteral("wrongroot"),
         [](const QJsonObject &, const FaultContext &c, SimReplyPlan &plan) {
             // A default Result has no fields and code 000, so apart from the root's name the
             // reply is an ordinary empty success.
             return answer(plan, 200, xmlHeaders(),
                           responseEnvelope(c.urn, c.action, Result(), QStringLiteral("Reply")));
         }},
        {QStringLiteral("nobody"),
         [](const QJsonObject &, const FaultContext &c, SimReplyPlan &plan) {
             return answer(plan, 200, xmlHeaders(), headerOnlyEnvelope(c.sessionId));
         }},
        {QStringLiteral("huge"),
         [](const QJsonObject &p, const FaultContext &c, SimReplyPlan &plan) {
             // Read as a double because toInt would fall back to its default for sizes beyond the
             // int range. A negative "bytes" makes oversized() run without end, like "endless".
             return oversized(plan, c.normal, qint64(p.value(QStringLiteral("bytes")).toDouble(kHugeBytes)));
         }},
        {QStringLiteral("endless"),
         [](const QJsonObject &, const FaultContext &c, SimReplyPlan &plan) { return oversized(plan, c.normal, -1); }},
        {QStringLiteral("bytes"),
         [](const QJsonObject &p, const FaultContext &, SimReplyPlan &plan) {
             // The data is the complete reply, status line included, since no header is added.
             // Base64 allows bytes that a JSON string can't hold and wins over "data". The status
             // is reported as 0 because the bytes are not parsed.
             plan.bytes = p.contains(QStringLiteral("base64"))
                              ? QByteArray::fromBase64(p.value(QStringLiteral("base64")).toString().toLatin1())
                              : textOf(p, "data");
             return 0;
         }},
    };
    return t;
}

// FaultBook::add accepts only these kinds and those of the transport table, so a new modifier must
// be listed here as well as implemented.
const QSet<QString> &modifierKinds()
{
    static const QSet<QString> k = {QStringLiteral("delay"),   QStringLiteral("rc"),
                                    QStringLiteral("rc-absent"), QStringLiteral("missing"),
                                    QStringLiteral("duplicate"), QStringLiteral("drip"),
                                    QStringLiteral("field-bytes")};
    return k;
}

bool matches(const Fault &f, const QString &router, int port)
{
    return (f.router == QLatin1String("*") || f.router == router) && (f.port == 0 || f.port == port);
}

} // namespace

// The params go in first so that the fault's own fields win over a param of the same name. The
// count shown is what is left, as take() and drops() lower it.
QJsonObject Fault::toJson() const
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

bool isTransportKind(const QString &kind)
{
    return transportTable().contains(kind);
}

int transportReply(const Fault &fault, const FaultContext &context, SimReplyPlan &plan)
{
    const TransportReply reply = transportTable().value(fault.kind);
    // A kind that is not in the table also gives an empty function and would end as a close, so
    // callers should ask isTransportKind first.
    if (!reply) {
        plan.mode = silentMode(fault.kind);
        return 0;
    }
    return reply(fault.params, context, plan);
}

// Faults act in list order, each on what the earlier ones left. An "rc" followed by "rc-absent"
// sends no code element; in the opposite order the code is sent.
void modifyResult(const QList<Fault> &faults, Result &result)
{
    for (const Fault &f : faults) {
        const QString field = f.params.value(QStringLiteral("field")).toString();
        if (f.kind == QLatin1String("rc")) {
            // Going through a variant lets the value be a JSON number or a string: 402 and "402"
            // give the same code.
            result.code = f.params.value(QStringLiteral("value")).toVariant().toString();
            result.codeElement = true;
        } else if (f.kind == QLatin1String("rc-absent")) {
            result.codeElement = false;
        } else if (f.kind == QLatin1String("missing")) {
            // Removes every field of that name, including one an earlier "duplicate" has added.
            result.fields.removeIf([&field](const QPair<QString, QString> &x) { return x.first == field; });
        } else if (f.kind == QLatin1String("duplicate")) {
            // Without a value the copy differs from the first one, so a test can tell which of the
            // two a client read: "home" is followed by "home-dup".
            const QString value = f.params.contains(QStringLiteral("value"))
                                      ? f.params.value(QStringLiteral("value")).toString()
                                      : argOf(result.fields, field) + QStringLiteral("-dup");
            result.fields.append({field, value});
        } else if (f.kind == QLatin1String("field-bytes")) {
            // The bytes are stored by field name, so they replace the text of every field with
            // that name, duplicates too. If the result has no such field, responseEnvelope never
            // looks them up.
            result.raw.insert(field, QByteArray::fromHex(f.params.value(QStringLiteral("hex")).toString().toLatin1()));
        }
    }
}

void applyDrip(const QList<Fault> &faults, SimReplyPlan &plan)
{
    for (const Fault &f : faults)
        if (f.kind == QLatin1String("drip")) {
            // The whole reply, its first piece at once.
            plan.dripBytes = qMax(1, f.params.value(QStringLiteral("chunk")).toInt(16));
            // Both values are kept at 1 or more so that the reply always advances. With the
            // defaults a reply of 1600 bytes sends 16 at once and the other 1584 in 99 pieces,
            // about 10 seconds. If several drips apply, the last one sets the pace.
            plan.dripMs = qMax(1, f.params.value(QStringLiteral("ms")).toInt(100));
            plan.dripFrom = plan.dripBytes;
        }
}

bool refusedByFault(const QList<Fault> &faults)
{
    // The last "rc" or "rc-absent" decides, which matches the order in which modifyResult applies
    // them. After "rc" 501 and then "rc-absent" the action is not refused.
    const Fault *rc = nullptr;
    for (const Fault &f : faults)
        if (f.kind == QLatin1String("rc") || f.kind == QLatin1String("rc-absent"))
            rc = &f;
    // Compared as a number, so "000" and "0" are successes. Text that is not a number also
    // converts to 0 and does not refuse.
    return rc && rc->kind == QLatin1String("rc")
           && rc->params.value(QStringLiteral("value")).toVariant().toString().toInt() != 0;
}

int FaultBook::add(const QJsonObject &fault)
{
    Fault f;
    f.kind = fault.value(QStringLiteral("kind")).toString();
    if (!isTransportKind(f.kind) && !modifierKinds().contains(f.kind))
        return -1;
    f.router = fault.value(QStringLiteral("router")).toString(QStringLiteral("*"));
    f.port = fault.value(QStringLiteral("port")).toInt(0);
    f.action = fault.value(QStringLiteral("action")).toString(QStringLiteral("*"));
    f.count = fault.value(QStringLiteral("count")).toInt(1);
    // Zero is rejected because take() and drops() only count down from positive values, so it
    // would never be used up. Negative counts are accepted and last until removed.
    if (f.count == 0)
        return -1;
    f.params = fault;
    // What remains in params are the settings particular to the kind, such as "status" or "chunk",
    // which the reply functions read by name.
    for (const char *k : {"id", "router", "port", "action", "kind", "count"})
        f.params.remove(QLatin1String(k));
    // The number is taken only once the fault is accepted and is not reused after a removal, so an
    // old id can't hit a newer fault.
    f.id = m_nextId++;
    m_faults.append(f);
    return f.id;
}

bool FaultBook::remove(int id)
{
    return m_faults.removeIf([id](const Fault &f) { return f.id == id; }) > 0;
}

void FaultBook::clear(const QString &router)
{
    // The name is compared literally: clearing one router leaves the "*" faults that also affect
    // it, and clearing "*" removes only those. An empty name removes them all.
    m_faults.removeIf([&router](const Fault &f) { return router.isEmpty() || f.router == router; });
    // Memos are dropped for all routers, whichever was named; otherwise a re-send could still meet
    // a fault that has just been cleared.
    m_memos.clear();
}

QJsonArray FaultBook::list() const
{
    QJsonArray a;
    for (const Fault &f : m_faults)
        a.append(f.toJson());
    return a;
}

// A re-send is looked for first, and only a new request goes on to the fault list and uses up
// counts. The returned faults are copies, so later removals don't affect a call in progress.
QList<Fault> FaultBook::take(const QString &router, int port, const QByteArray &body, const QString &service,
                             const QString &action, bool *repeat)
{
    const qint64 now = standin::nowMs();
    m_memos.removeIf([now](const Memo &m) { return now - m.time > kRepeatWindowMs; });
    for (int i = 0; i < m_memos.size(); ++i) {
        const Memo &m = m_memos.at(i);
        // A re-send is recognised by router, port and an identical body; service and action are
        // not compared.
        if (m.router == router && m.port == port && m.body == body) {
            *repeat = true;
            // Taking the memo out makes it good for one re-send. If that one is left without reply
            // too, remember() has to be called again for the next to match.
            return m_memos.takeAt(i).faults;
        }
    }
    *repeat = false;
    QList<Fault> applied;
    for (int i = 0; i < m_faults.size();) {
        Fault &f = m_faults[i];
        // "drop" is left out because drops() uses it up when a connection comes in, before there
        // is a request to match.
        if (f.kind != QLatin1String("drop") && matches(f, router, port) && actionMatches(f.action, service, action)) {
            applied.append(f);
            // A count of 2 serves two calls: it goes to 1, then to 0 and is removed. A count of -1
            // is never lowered.
            if (f.count > 0 && --f.count == 0) {
                m_faults.removeAt(i);
                // The next fault has moved into this index, so advancing would skip it. The
                // reference f is no longer valid after the removal.
                continue;
            }
        }
        ++i;
    }
    return applied;
}

// An empty list is worth remembering too: the re-send then counts as a repeat and meets no faults,
// even if one has been added in between.
void FaultBook::remember(const QString &router, int port, const QByteArray &body, const QList<Fault> &faults)
{
    m_memos.append({router, port, body, standin::nowMs(), faults});
}

// Uses up only the first matching fault for each connection, so two drops with count 1 cost two
// connections. The fault's action is ignored, since no request has been read at this point.
bool FaultBook::drops(const QString &router, int port)
{
    for (int i = 0; i < m_faults.size(); ++i) {
        Fault &f = m_faults[i];
        if (f.kind != QLatin1String("drop") || !matches(f, router, port))
            continue;
        if (f.count > 0 && --f.count == 0)
            m_faults.removeAt(i);
        return true;
    }
    return false;
}

} // namespace routersim
