// The router simulator: routers of the brand on loopback addresses, each
// answering the management service's SOAP actions over HTTP POST on its
// ports (5000), with a state of its own, a record of every request and
// faults injected per router and action. It shares the simulated machine's
// world: the router's WiFi is the network whose BSSID is its MAC.
#pragma once

#include "sim/lib/SimHttp.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <memory>

// One request as the simulator saw and answered it.
struct RouterSimRequest : SimHttpRequest
{
    int seq = 0;
    QString router;
    QString soapAction; // the soapaction header without its quotes
    QString sessionId;  // text of the envelope header's SessionID
    QString serviceUrn; // namespace of the action element (else from soapaction)
    QString service;    // its short name ("DeviceInfo")
    QString action;
    QList<QPair<QString, QString>> args; // in order
    QStringList faults;                  // kinds applied
    bool repeat = false;   // the client's automatic re-send of a request left without reply
    bool executed = false; // the action took effect on the router
    int status = 0;        // HTTP status sent; 0 when none
    QString responseCode;  // as sent; null when none
    QString refusal;       // why the SOAP server refused it (kRefused*); empty when accepted
    QString refusalDetail; // what it found wrong

    QString arg(const QString &name) const;
    QStringList argNames() const;
    QJsonObject toJson() const;
};

class RouterSimPrivate;

class RouterSim
{
public:
    RouterSim();
    ~RouterSim();

    // Adds a router (configuration in sim/README.md; missing fields take
    // their defaults). Without "address" it takes the next address of this
    // process's block. Returns the address, empty when it cannot listen.
    QString addRouter(const QJsonObject &config = QJsonObject());
    bool removeRouter(const QString &address);
    QStringList routers() const;
    // The router's state as a configuration object (also "up", "session",
    // "staged", "uptime").
    QJsonObject router(const QString &address) const;
    // Changes state fields of a router at once (the same names as in its
    // configuration); false for an unknown router or field.
    bool setRouter(const QString &address, const QJsonObject &changes);

    // Faults: {"router", "port", "action", "kind", "count", ...}; returns its id.
    int addFault(const QJsonObject &fault);
    bool removeFault(int id);
    void clearFaults(const QString &router = QString());
    QJsonArray faults() const;

    QList<RouterSimRequest> requests(const QString &router = QString()) const;
    // Requests of a router (every router when empty) for an action
    // ("Action" or "Service#Action"; every action when empty).
    int requestCount(const QString &router = QString(), const QString &action = QString()) const;
    void clearRequests();
    // Appends each request as a JSON line to the file (mode 0600).
    void setRecordFile(const QString &path);

    QList<SimConnection> connections(const QString &router = QString()) const;
    int openConnections(const QString &router = QString()) const;
    // Open connections that carried a request. A client's connection pool may
    // keep one it opened for a request that was aborted before it was written:
    // no request and no callback belongs to such an idle connection.
    int busyConnections(const QString &router = QString()) const;

    // Power: down closes the ports and takes the WiFi off the air until up.
    bool setUp(const QString &address, bool up);
    // A restart: down for downMs (the router's "rebootMs" when negative).
    bool reboot(const QString &address, int downMs = -1);

    // Control commands of the executable and the tests (sim/README.md).
    QJsonObject control(const QJsonObject &command);

private:
    RouterSim(const RouterSim &) = delete;
    RouterSim &operator=(const RouterSim &) = delete;
    std::unique_ptr<RouterSimPrivate> d;
};
