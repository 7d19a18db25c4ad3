// Shared pieces of the router operation tests: the one container of the
// process, the router simulator in its own thread, the log lines with the
// time they were written, the simulated machine's gateways and WLAN, and
// bounded waits.
#pragma once

#include "base/AsyncOp.h"
#include "tests/support/OpWait.h"
#include "router/Bean.h"
#include "router/BeanImpl.h"
#include "base/Logger.h"
#include "sim/lib/RouterSim.h"
#include "router/SoapCore.h"
#include "platform/System.h"

#include <standin/machine.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>

#include <climits>
#include <memory>

struct LogLine
{
    qint64 ms = 0; // since the capture started
    QString level;
    QString tag;
    QString message;
};

// Log lines of this process, from the debugger output.
class OpsLog
{
public:
    OpsLog()
    {
        m_clock.start();
        standin::setDebugSink([this](const std::u16string &text) {
            static const QRegularExpression re(
                QStringLiteral("\\[(DBG|INF|WRN|ERR)\\]\\[\\s*([^\\]]*)\\] (.*)$"));
            const QString line = QString::fromStdU16String(text).trimmed();
            const QRegularExpressionMatch m = re.match(line);
            if (!m.hasMatch())
                return;
            QMutexLocker lock(&m_mutex);
            m_lines.append({m_clock.elapsed(), m.captured(1), m.captured(2), m.captured(3)});
        });
    }
    ~OpsLog() { standin::setDebugSink(nullptr); }

    QList<LogLine> lines(const QString &tag = QStringLiteral("Bean")) const
    {
        QMutexLocker lock(&m_mutex);
        QList<LogLine> out;
        for (const LogLine &l : m_lines)
            if (tag.isEmpty() || l.tag == tag)
                out.append(l);
        return out;
    }
    QStringList messages(const QString &tag = QStringLiteral("Bean")) const
    {
        QStringList out;
        for (const LogLine &l : lines(tag))
            out.append(l.message);
        return out;
    }
    int count(const QString &message) const { return messages().count(message); }
    int countStarting(const QString &prefix) const
    {
        int n = 0;
        for (const QString &m : messages())
            n += m.startsWith(prefix) ? 1 : 0;
        return n;
    }
    // Times of the lines with exactly this message.
    QList<qint64> times(const QString &message) const
    {
        QList<qint64> out;
        for (const LogLine &l : lines())
            if (l.message == message)
                out.append(l.ms);
        return out;
    }
    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_lines.clear();
    }

private:
    mutable QMutex m_mutex;
    QList<LogLine> m_lines;
    QElapsedTimer m_clock;
};

namespace RouterOpsKit {
using ::waitStatus;

// The container of the process. System and SoapCore outlive every Bean by
// design, so the test keeps one for the whole run.
inline Bean &bean()
{
    static Bean *b = [] {
        auto *created = new Bean(QStringLiteral("PlovaneInstance_4673"));
        if (!created->init())
            qWarning("the platform did not initialise");
        return created;
    }();
    return *b;
}

inline BeanImpl *owner()
{
    return bean().impl();
}

// Runs the event loop for up to ms unless the condition comes true first;
// true when it did. Used to show that something does not happen.
template <typename Cond>
bool happensWithin(Cond cond, int ms)
{
    return QTest::qWaitFor(cond, ms);
}

// The wired adapters of the machine, one per gateway, in this order.
inline void setGateways(const QStringList &gateways)
{
    QJsonArray wired;
    for (int i = 0; i < gateways.size(); ++i)
        wired.append(QJsonObject{{QStringLiteral("address"), QStringLiteral("127.0.0.%1").arg(101 + i)},
                                 {QStringLiteral("gateway"), gateways.at(i)}});
    standin::World::update([&](QJsonObject &doc) {
        doc.insert(QStringLiteral("adapters"), QJsonObject{{QStringLiteral("wired"), wired}});
    });
}

// Replaces the WLAN section of the world; the routers of the simulator put
// their networks back with RouterSim::setRouter or addRouter.
inline void setWlan(const QByteArray &json)
{
    const QJsonObject wlan = QJsonDocument::fromJson(json).object();
    standin::World::update([&](QJsonObject &doc) { doc.insert(QStringLiteral("wlan"), wlan); });
}

inline QJsonObject fault(const QString &router, const QString &action, const QString &kind,
                         const QJsonObject &extra = QJsonObject())
{
    QJsonObject f = extra;
    f.insert(QStringLiteral("router"), router);
    f.insert(QStringLiteral("action"), action);
    f.insert(QStringLiteral("kind"), kind);
    if (!f.contains(QStringLiteral("count")))
        f.insert(QStringLiteral("count"), -1);
    return f;
}

// "Service#Action" of every request a router got, in order; the client's
// automatic re-sends left out.
inline QStringList actions(const RouterSim &sim, const QString &router)
{
    QStringList out;
    for (const RouterSimRequest &r : sim.requests(router))
        if (!r.repeat)
            out.append(r.service + QLatin1Char('#') + r.action);
    return out;
}

inline QList<RouterSimRequest> requestsFor(const RouterSim &sim, const QString &router, const QString &action)
{
    QList<RouterSimRequest> out;
    for (const RouterSimRequest &r : sim.requests(router))
        if (!r.repeat && r.action == action)
            out.append(r);
    return out;
}

// The argument list of a request as "Name=value" lines.
inline QStringList argList(const RouterSimRequest &r)
{
    QStringList out;
    for (const auto &a : r.args)
        out.append(a.first + QLatin1Char('=') + a.second);
    return out;
}

// Deletes the operation, waits until the simulator has seen every
// connection with a request closed, then delivers whatever was still posted, so that a
// callback left behind would run into the deleted object (and the
// sanitizers).
inline bool deleteLeavesNothing(AsyncOp *op, const RouterSim &sim)
{
    delete op;
    const bool closed = QTest::qWaitFor([&] { return sim.busyConnections() == 0; }, 5000);
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    return closed;
}

} // namespace RouterOpsKit
