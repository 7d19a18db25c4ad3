// A plain HTTP server scripted per path: status, headers, body, delay,
// abort. It plays the update server and the internet host; every request
// is recorded.
#pragma once

#include "sim/lib/SimHttp.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>

struct HttpSimRequest : SimHttpRequest
{
    int seq = 0;
    int rule = 0;   // id of the rule that answered; 0: none (404)
    int status = 0; // HTTP status sent; 0 when none
    QJsonObject toJson() const;
};

class HttpSimPrivate;

class HttpSim
{
public:
    HttpSim();
    ~HttpSim();

    // Listens on address:port (0: any free port); the port, or -1.
    int listen(const QString &address = QStringLiteral("127.0.0.1"), int port = 0);
    // "address:port" of the first listen.
    QString hostPort() const;

    // A rule (fields in sim/README.md). The latest rule that matches wins;
    // one with a count falls away when used up. Returns its id, -1 when bad.
    int addRule(const QJsonObject &rule);
    bool removeRule(int id);
    void clearRules();
    QJsonArray rules() const;

    QList<HttpSimRequest> requests() const;
    int requestCount(const QString &path = QString()) const;
    void clearRequests();
    void setRecordFile(const QString &path);
    int openConnections() const;

    QJsonObject control(const QJsonObject &command);

private:
    HttpSim(const HttpSim &) = delete;
    HttpSim &operator=(const HttpSim &) = delete;
    std::unique_ptr<HttpSimPrivate> d;
};
