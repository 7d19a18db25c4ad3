// A simulated PC for the WLAN tests: the world set up per case, a System
// bound to the simulated API, the API's counters and the captured log lines.
#pragma once

#include "base/AsyncOp.h"
#include "base/Logger.h"
#include "platform/System.h"
#include "platform/SystemImpl.h"

#include <standin/machine.h>

#include "tests/support/LogCapture.h"
#include <standin/wlan_world.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <dlfcn.h>

#include <memory>

class WlanTestMachine
{
public:
    WlanTestMachine()
    {
        // A reference of our own: a System's unload must not take the API
        // (and its counters) away between cases.
        m_api = dlopen("libwlanapi.so", RTLD_NOW);
        m_liveBlocks = counter(STANDIN_WLAN_LIVE_BLOCKS);
        m_liveClients = counter(STANDIN_WLAN_LIVE_CLIENTS);
        m_badFrees = counter(STANDIN_WLAN_BAD_FREES);
        m_pending = counter(STANDIN_WLAN_PENDING_JOBS);
        m_running = counter(STANDIN_WLAN_CALLBACKS_RUNNING);
    }
    ~WlanTestMachine()
    {
        if (m_api)
            dlclose(m_api);
    }

    bool loaded() const { return m_liveBlocks && m_liveClients && m_badFrees && m_pending && m_running; }

    // A world from JSON text; waits for what the previous case left running.
    bool reset(const QByteArray &worldJson)
    {
        if (!QTest::qWaitFor([this] { return pendingJobs() == 0; }, 20000))
            return false;
        QJsonParseError error;
        const QJsonObject doc = QJsonDocument::fromJson(worldJson, &error).object();
        if (error.error != QJsonParseError::NoError)
            qWarning() << "bad world in test:" << error.errorString() << worldJson;
        standin::World::update([&](QJsonObject &world) { world = doc; });
        standin::clearJournal();
        clearLog();
        return error.error == QJsonParseError::NoError;
    }

    std::unique_ptr<System> system()
    {
        auto s = std::make_unique<System>(QStringLiteral("PlovaneInstance_4673"));
        if (!s->init())
            return nullptr;
        return s;
    }

    // Waits for finished() within the bound; false when it did not come.
    static bool finishes(AsyncOp *op, int ms = 20000)
    {
        QSignalSpy spy(op, &AsyncOp::finished);
        return spy.count() > 0 || spy.wait(ms) || spy.count() > 0;
    }

    int liveBlocks() const { return m_liveBlocks(); }
    int liveClients() const { return m_liveClients(); }
    int badFrees() const { return m_badFrees(); }
    int pendingJobs() const { return m_pending(); }
    int callbacksRunning() const { return m_running(); }

    QStringList log() { return m_log.lines(); }
    // The messages only (after the tag field), in order.
    QStringList messages()
    {
        QStringList out;
        for (const QString &line : log())
            out.append(line.section(QStringLiteral("] "), 1));
        return out;
    }
    void clearLog() { m_log.clear(); }

    static QList<QJsonObject> journal(const QString &kind) { return standin::readJournal(kind); }

    // Stops a connect that waits for an outcome the world never sends,
    // aborted first or deleted at once: it never reports, leaves no client
    // handle or block, and its wait was ended by the abort event rather than
    // its time limit. The caller checks QTest::currentTestFailed().
    void stopWhileWaiting(AsyncOp *op, bool abortFirst)
    {
        QSignalSpy spy(op, &AsyncOp::finished);
        // Blocked in its wait once the request has gone out.
        QVERIFY(QTest::qWaitFor([] { return !journal(QStringLiteral("wlan.connect")).isEmpty(); }, 5000));
        if (abortFirst) {
            op->abort();
            QVERIFY(QTest::qWaitFor([&] { return liveClients() == 0; }, 5000));
            QVERIFY(!spy.wait(200));
            QVERIFY(op->isAborted());
        }
        delete op;
        QCOMPARE(spy.count(), 0);
        QCOMPARE(liveClients(), 0);
        QCOMPARE(liveBlocks(), 0);
        QVERIFY2(messages().contains(QStringLiteral("WaitForMultipleObjects result 0")),
                 qPrintable(messages().join(QLatin1Char('\n'))));
    }

private:
    StandinWlanCounter counter(const char *name)
    {
        return m_api ? reinterpret_cast<StandinWlanCounter>(dlsym(m_api, name)) : nullptr;
    }

    Logger m_logger;
    void *m_api = nullptr;
    StandinWlanCounter m_liveBlocks = nullptr;
    StandinWlanCounter m_liveClients = nullptr;
    StandinWlanCounter m_badFrees = nullptr;
    StandinWlanCounter m_pending = nullptr;
    StandinWlanCounter m_running = nullptr;
    LogCapture m_log;
};
