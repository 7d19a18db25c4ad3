// The router simulator: a request's way from the wire to its reply, the
// routers' power and their place in the world. The actions, the faults, the
// reply envelopes and the control commands have files of their own.
#include "sim/lib/RouterSim.h"
#include "sim/lib/RouterSimInternal.h"

#include <standin/machine.h>

#include <QJsonArray>
#include <QMutexLocker>

#include <cstdio>

using namespace routersim;

namespace {

// Carries a request from the server's callback to a reply plan, and takes routers down and up
// again. handle() parses the SOAP call and collects the faults that apply, then lets either a
// transport fault or routerAnswer() fill the plan, and logs the record last. One mutex guards the
// routers and the faults. Code that works the listeners copies what it needs under the lock and
// releases it first, because the server's own callbacks take the same mutex. Router changes that
// others must see are written to the shared world by syncWorld().
const qint64 kForeverMs = qint64(100) * 365 * 24 * 3600 * 1000;
const quint32 kReasonNetworkNotAvailable = 0x0002800B;

SimHeaders textHeaders()
{
    return {{"Content-Type", "text/plain"}};
}

// The router's own answer to a request no transport fault took over: the
// HTTP status sent.
int routerAnswer(Router &r, const SimHttpRequest &req, const CheckedSoapRequest &checked, const QList<Fault> &faults,
                 RouterSimRequest &rec, Result &result, SimReplyPlan &plan)
{
    // The method is checked before the path, so a GET gets 405 whatever it asks for. Neither of
    // these first two answers sets a response code, so the record keeps it null.
    if (req.method != "POST") {
        plan.bytes = SimHttpServer::response(405, textHeaders(), "Method Not Allowed\n");
        return 405;
    }
    if (req.path != "/soap/server_sa/") {
        plan.bytes = SimHttpServer::response(404, textHeaders(), "Not Found\n");
        return 404;
    }
    if (checked.refusal.refused()) {
        rec.refusal = checked.refusal.reason;
        rec.refusalDetail = checked.refusal.detail;
        rec.responseCode = QString::number(checked.refusal.errorCode);
        plan.bytes = SimHttpServer::response(500, xmlHeaders(), soapRefusalEnvelope(checked.refusal));
        return 500;
    }
    // A fault that refuses the call keeps the action from running, so the router's state stays as
    // it was and result is still the default one when modifyResult() gets it.
    if (!refusedByFault(faults)) {
        result = runAction(r, rec.service, checked.call);
        rec.executed = result.code == QLatin1String("000");
    }
    // Comes after executed is set: a fault may change the code that the client reads, while the
    // record still tells whether the action itself succeeded.
    modifyResult(faults, result);
    rec.responseCode = result.codeElement ? result.code : QString();
    // An action that fails, for instance with 501 for an unknown name, is still sent as HTTP 200;
    // its code travels in the result. Only a SOAP refusal gives 500.
    plan.bytes = SimHttpServer::response(200, xmlHeaders(), responseEnvelope(rec.serviceUrn, rec.action, result));
    return 200;
}

} // namespace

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
    // Pairs in an array keep the order of the arguments and any repeated name, both of which a
    // JSON object would lose.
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
    // Null means that no code was sent, which a reader can tell apart from a code sent as an empty
    // string.
    o.insert(QStringLiteral("responseCode"),
             responseCode.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(responseCode));
    o.insert(QStringLiteral("refusal"), refusal);
    o.insert(QStringLiteral("refusalDetail"), refusalDetail);
    return o;
}

// Both callbacks hold a bare this, so the server has to be gone before the rest of this object;
// ~RouterSim() sees to that.
RouterSimPrivate::RouterSimPrivate()
    : server(new SimHttpServer([this](const SimHttpRequest &req) { return handle(req); },
                               [this](const QString &address, int port) {
                                   QMutexLocker lock(&mutex);
                                   return faults.drops(address, port);
                               }))
{
}

// Holds the mutex from start to end, so requests are answered one at a time and the reference to
// the router stays valid. Nothing called from here may take the mutex again, which is why a reboot
// is put off until after the reply.
SimReplyPlan RouterSimPrivate::handle(const SimHttpRequest &req)
{
    QMutexLocker lock(&mutex);
    RouterSimRequest rec;
    static_cast<SimHttpRequest &>(rec) = req;
    rec.router = req.address;
    SimReplyPlan plan;

    auto it = routers.find(req.address);
    // A request for an unknown or powered-off router is logged with its address but without SOAP
    // fields, and it uses up no fault because take() is not reached.
    if (it == routers.end() || !it->up) {
        plan.mode = SimReplyPlan::Reset;
        log.append(rec);
        return plan;
    }
    Router &r = *it;

    const CheckedSoapRequest checked = checkSoapRequest(req.headers, req.body);
    const SoapCall &call = checked.call;
    rec.soapAction = checked.soapAction;
    rec.sessionId = call.sessionId;
    // The body's action element wins over the header. With only a header such as "X#GetInfo",
    // section 1 gives "GetInfo" here and section 0 gives "X" as the URN below. A header without
    // '#' leaves the action empty.
    rec.action = call.action.isEmpty() ? checked.soapAction.section(QLatin1Char('#'), 1) : call.action;
    rec.args = call.args;
    rec.serviceUrn = call.urn.isEmpty() ? checked.soapAction.section(QLatin1Char('#'), 0, 0) : call.urn;
    rec.service = soapServiceName(rec.serviceUrn);

    const QList<Fault> applied = faults.take(r.address, req.port, req.body, rec.service, rec.action, &rec.repeat);
    // Points into applied, which must therefore stay alive and unchanged until transportReply()
    // has run.
    const Fault *transport = nullptr;
    for (const Fault &f : applied) {
        rec.faults.append(f.kind);
        // Delays add up, and one without a usable "ms" counts as 1000: faults of 500 and of no
        // value give 1500 ms. Of several transport faults the first decides the reply, though all
        // are listed in the record.
        if (f.kind == QLatin1String("delay"))
            plan.delayMs += f.params.value(QStringLiteral("ms")).toInt(1000);
        else if (!transport && isTransportKind(f.kind))
            transport = &f;
    }

    Result result;
    int status = 0;
    // A transport fault takes the place of routerAnswer(), so the action does not run here and
    // executed stays false. The context carries an envelope built from a default Result for faults
    // that need reply text.
    if (transport) {
        const FaultContext context{r.address, rec.serviceUrn, rec.action, call.sessionId,
                                   responseEnvelope(rec.serviceUrn, rec.action, Result())};
        status = transportReply(*transport, context, plan);
    } else {
        status = routerAnswer(r, req, checked, applied, rec, result, plan);
    }
    applyDrip(applied, plan);
    // A plan that ends in anything but a reply sends no HTTP status, so the one computed above is
    // dropped.
    rec.status = plan.mode == SimReplyPlan::Reply ? status : 0;
    // The commit changed the WiFi settings, so a client joined under the old ones is disconnected
    // in the world.
    if (result.wlanCommitted)
        syncWorld(r, true);
    if (rec.executed && result.reboot) {
        // Copies are captured because the router may be changed or removed before the reply is
        // out. goDown() also takes the mutex held here, so it cannot be called directly.
        const QString address = r.address;
        const qint64 downMs = r.rebootMs;
        plan.afterReply = [this, address, downMs] { goDown(address, downMs); };
    }
    // Only the first sending is remembered; a request already marked as a repeat is not stored
    // again.
    if (!rec.repeat && (plan.mode == SimReplyPlan::Close || plan.mode == SimReplyPlan::Reset))
        faults.remember(r.address, req.port, req.body, applied);
    log.append(rec);
    return plan;
}

// Writes the router into the world's "wlan" and "hosts" sections in a single update. The network
// is found by its BSSID, not its name, so a changed SSID updates the old entry and does not add a
// second one. With dropAssociation, a connection to this router's MAC is removed too.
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
        // Starts from the stored entry so that fields not set here survive. The BSSID list and the
        // gateway are written only when the entry is new.
        QJsonObject n = index >= 0 ? networks.at(index).toObject() : QJsonObject();
        n.insert(QStringLiteral("ssid"), r.ssid);
        if (index < 0) {
            n.insert(QStringLiteral("bssids"), QJsonArray{r.mac});
            n.insert(QStringLiteral("gateway"), r.address);
        }
        n.insert(QStringLiteral("auth"), r.secured() ? QStringLiteral("wpa2psk") : QStringLiteral("open"));
        n.insert(QStringLiteral("key"), r.secured() ? r.passphrase : QString());
        n.insert(QStringLiteral("signal"), r.signal);
        // A negative downUntil means no planned return and is written as a time 100 years ahead.
        // That is 3,153,600,000,000 ms, which is why the constant is computed in 64 bits.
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
        // A host with a known return time is written as up together with its downUntil: a return
        // at 5000 gives up true and downUntil 5000. Without a planned return it is up false and
        // has no downUntil.
        QJsonObject h{{QStringLiteral("up"), r.up || r.downUntil >= 0}};
        if (!r.up && r.downUntil >= 0)
            h.insert(QStringLiteral("downUntil"), double(r.downUntil));
        hosts.insert(r.address, h);
        doc.insert(QStringLiteral("hosts"), hosts);
    });
    // Journalled after the update, and only if a connection was really removed.
    if (!dropped.isEmpty())
        standin::journal(QStringLiteral("wlan.connection"),
                         {{QStringLiteral("event"), QStringLiteral("disconnected")},
                          {QStringLiteral("ssid"), dropped.value(QStringLiteral("ssid"))},
                          {QStringLiteral("bssid"), dropped.value(QStringLiteral("bssid"))},
                          {QStringLiteral("reason"), double(kReasonNetworkNotAvailable)}});
}

// All ports or none: if the second port fails, the first is closed again before false is returned.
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

// Powers a router off. A negative downMs leaves it off until comeUp() is called; zero or more
// schedules the return, so even 0 goes through a full down and up.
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
        // The open session and its uncommitted changes are lost, as they are not part of the
        // settings a restart keeps.
        it->sessionOpen = false;
        it->staged = QJsonObject();
        // Marks this period of being down. If it becomes 5, an early setUp() makes it 6 and
        // another reboot 7; the first timer still carries 5, so comeUp() ignores it.
        generation = ++it->generation;
        copy = *it;
    }
    // The listeners close before pending connections are aborted, so a client that retries at once
    // finds no open port.
    server->unlisten(address);
    server->abortPending(address);
    standin::journal(QStringLiteral("routersim.down"),
                     {{QStringLiteral("router"), address}, {QStringLiteral("until"), double(copy.downUntil)}});
    syncWorld(copy, true);
    if (downMs >= 0)
        server->runLater(standin::scaledMs(downMs), [this, address, generation] { comeUp(address, generation); });
}

// Powers a router on. A generation of -1 matches any period and serves a direct call; a timer
// passes its own and does nothing if the router has since been removed, raised or taken down
// again.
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
        // Uptime starts again from zero at this moment.
        it->uptimeBase = 0;
        it->bootAt = standin::nowMs();
        ++it->generation;
        copy = *it;
    }
    if (!listenAll(copy))
        std::fprintf(stderr, "routersim: %s cannot listen again\n", qPrintable(address));
    standin::journal(QStringLiteral("routersim.up"), {{QStringLiteral("router"), address}});
    // Nothing to disconnect here: goDown() has already removed the association.
    syncWorld(copy, false);
}

RouterSim::RouterSim() : d(new RouterSimPrivate) {}

RouterSim::~RouterSim()
{
    // Stop the server (and its thread) before the state it reads.
    d->server.reset();
}

// Builds the router in a local value and puts it in the map only after its ports are open. Until
// then handle() resets whatever arrives for that address.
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
    // A given address gets one attempt; without one, up to 64 addresses are tried until all ports
    // can be opened.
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

// The router leaves the map first, so requests that come in while the listeners close are reset,
// and a pending comeUp() finds nothing to raise.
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
        // The changes go into a copy that replaces the router only if every field is accepted, so
        // a bad field leaves nothing half applied. Address and ports are turned down because the
        // map key and the open listeners depend on them.
        Router r = *it;
        if (changes.contains(QStringLiteral("address")) || changes.contains(QStringLiteral("ports"))
            || !applyFields(r, changes, nullptr))
            return false;
        *it = r;
        copy = r;
    }
    // A change to the WiFi disconnects the client, just as a commit over SOAP does.
    if (touchesWlan(changes))
        d->syncWorld(copy, true);
    return true;
}

int RouterSim::addFault(const QJsonObject &fault)
{
    QMutexLocker lock(&d->mutex);
    return d->faults.add(fault);
}

bool RouterSim::removeFault(int id)
{
    QMutexLocker lock(&d->mutex);
    return d->faults.remove(id);
}

void RouterSim::clearFaults(const QString &router)
{
    QMutexLocker lock(&d->mutex);
    d->faults.clear(router);
}

QJsonArray RouterSim::faults() const
{
    QMutexLocker lock(&d->mutex);
    return d->faults.list();
}

QList<RouterSimRequest> RouterSim::requests(const QString &router) const
{
    if (router.isEmpty())
        return d->log.records();
    return d->log.records([&router](const RouterSimRequest &r) { return r.router == router; });
}

int RouterSim::requestCount(const QString &router, const QString &action) const
{
    return d->log.count([&](const RouterSimRequest &r) {
        return (router.isEmpty() || r.router == router)
               && (action.isEmpty() || actionMatches(action, r.service, r.action));
    });
}

void RouterSim::clearRequests()
{
    d->log.clear();
}

void RouterSim::setRecordFile(const QString &path)
{
    d->log.setFile(path);
}

QList<SimConnection> RouterSim::connections(const QString &router) const
{
    return d->server->connections(router);
}

int RouterSim::openConnections(const QString &router) const
{
    return d->server->openConnections(router);
}

// A closedAt of 0 means still open. Three open connections with 0, 1 and 4 requests count as 2.
int RouterSim::busyConnections(const QString &router) const
{
    int n = 0;
    for (const SimConnection &c : connections(router))
        n += c.closedAt == 0 && c.requests > 0 ? 1 : 0;
    return n;
}

// Asking for the state the router is already in succeeds and changes nothing. The lock ends before
// the calls below, since both take it themselves.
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
    // Clamped to zero because goDown() reads a negative time as down with no return.
    d->goDown(address, qMax(0, ms));
    return true;
}

