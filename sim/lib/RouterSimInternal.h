// What the router simulator's files share: a router's state, the faults,
// the result of an action and the simulator's private half. Not for use
// outside sim/lib.
#pragma once

#include "sim/lib/RouterSim.h"
#include "sim/lib/RouterSimRequest.h"
#include "sim/lib/SimHttp.h"
#include "sim/lib/SimRequestLog.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>

#include <memory>

namespace routersim {

using Fields = QList<QPair<QString, QString>>;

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

    qint64 uptime() const;
    bool secured() const;
};

// "A0B1C2D3E4F5" for any spelling of a MAC; empty when it is none.
QString normalisedMac(const QString &text);
// Applies configuration fields; false (and why) on an unknown or ill-typed one.
bool applyFields(Router &r, const QJsonObject &fields, QString *error);
// The router as a configuration object plus its live state.
QJsonObject stateOf(const Router &r);
// A change on the router's own console that the world sees at once.
bool touchesWlan(const QJsonObject &changes);

QString argOf(const Fields &args, const QString &name);
// "Action", "Service#Action", "Service#*", "*" or empty (every action).
bool actionMatches(const QString &pattern, const QString &service, const QString &action);

// What an action answers, and what follows it.
struct Result
{
    QString code = QStringLiteral("000");
    bool codeElement = true;
    Fields fields;
    QMap<QString, QByteArray> raw; // field -> bytes sent in place of its text
    bool reboot = false;           // restart once the reply is out
    bool wlanCommitted = false;    // the world's network follows the router
};

// Runs a SOAP action on the router (from the table of actions).
Result runAction(Router &r, const QString &service, const SoapCall &call);

// Reply envelopes, byte for byte as the router writes them.
QByteArray responseEnvelope(const QString &urn, const QString &action, const Result &r,
                            const QString &root = QStringLiteral("Envelope"));
QByteArray faultEnvelope(const QString &code);
QByteArray headerOnlyEnvelope(const QString &sessionId); // a Header, no Body
SimHeaders xmlHeaders();

struct Fault
{
    int id = 0;
    QString router = QStringLiteral("*");
    int port = 0;
    QString action = QStringLiteral("*");
    QString kind;
    int count = 1; // -1: always
    QJsonObject params;

    QJsonObject toJson() const;
};

// The faults waiting for calls, and the requests left without reply whose
// re-send meets the same faults again.
class FaultBook
{
public:
    // Parses a fault; id -1 when it is not one.
    int add(const QJsonObject &fault);
    bool remove(int id);
    void clear(const QString &router);
    QJsonArray list() const;

    // The faults a call meets; each uses up one of its count, but a re-send
    // (*repeat) meets those of the request it repeats and uses up none.
    QList<Fault> take(const QString &router, int port, const QByteArray &body, const QString &service,
                      const QString &action, bool *repeat);
    // A call left without reply: its re-send within a second meets them again.
    void remember(const QString &router, int port, const QByteArray &body, const QList<Fault> &faults);
    // A "drop" fault for a new connection (uses it up).
    bool drops(const QString &router, int port);

private:
    struct Memo
    {
        QString router;
        int port = 0;
        QByteArray body;
        qint64 time = 0;
        QList<Fault> faults;
    };
    QList<Fault> m_faults;
    QList<Memo> m_memos;
    int m_nextId = 1;
};

// What a transport fault needs of the request.
struct FaultContext
{
    QString address; // the router's
    QString urn;
    QString action;
    QString sessionId;
    QByteArray normal; // the envelope the router would send
};

bool isTransportKind(const QString &kind);
// The reply of a transport fault; the HTTP status it sends (0: none).
int transportReply(const Fault &fault, const FaultContext &context, SimReplyPlan &plan);
// The modifier faults on an answer the router gives.
void modifyResult(const QList<Fault> &faults, Result &result);
// A "drip" among the faults paces the reply.
void applyDrip(const QList<Fault> &faults, SimReplyPlan &plan);
// A "rc" fault with a refusal code: the action must not take effect.
bool refusedByFault(const QList<Fault> &faults);

} // namespace routersim

class RouterSimPrivate
{
public:
    RouterSimPrivate();

    SimReplyPlan handle(const SimHttpRequest &req);
    // Writes the router's WiFi and presence into the world; drops the PC's
    // association with it when asked.
    void syncWorld(const routersim::Router &r, bool dropAssociation);
    void goDown(const QString &address, qint64 downMs);
    void comeUp(const QString &address, int generation);
    bool listenAll(const routersim::Router &r);

    mutable QMutex mutex; // routers and faults
    QMap<QString, routersim::Router> routers;
    routersim::FaultBook faults;
    SimRequestLog<RouterSimRequest> log;
    std::unique_ptr<SimHttpServer> server;
};
