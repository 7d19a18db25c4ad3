// Shared pieces of the platform-services tests: the world set per case,
// captured log lines, the journal, child processes of the test machine and
// a window that hands its native messages to the platform as the main
// window does.
#pragma once

#include "base/Logger.h"
#include "platform/System.h"

#include "tests/support/LogCapture.h"
#include "tests/support/TestMachine.h"

#include <standin/machine.h>
#include <standin/winuser.h>

#include <windows.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QTest>
#include <QWidget>

namespace kit {

// Log lines of this process, with a logger of its own while it lives.
class LogCapture : public ::LogCapture
{
private:
    Logger m_logger;
};

inline QJsonObject json(const QByteArray &text)
{
    QJsonParseError error;
    const QJsonObject o = QJsonDocument::fromJson(text, &error).object();
    if (error.error != QJsonParseError::NoError)
        qWarning() << "bad JSON in test:" << error.errorString() << text;
    return o;
}

// Replaces the whole world and empties the journal.
inline void resetWorld(const QByteArray &worldJson)
{
    const QJsonObject doc = json(worldJson);
    standin::World::update([&](QJsonObject &world) { world = doc; });
    standin::clearJournal();
}

inline QList<QJsonObject> journal(const QString &kind)
{
    return standin::readJournal(kind);
}

// Runs a tool of the machine (standin-ctl, ping) to its end.
inline int runTool(const QString &tool, const QStringList &args, QByteArray *output = nullptr)
{
    QProcess p;
    p.setProcessEnvironment(TestMachine::environment());
    p.start(TestMachine::binDir() + QLatin1Char('/') + tool, args);
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished(5000);
        return -999;
    }
    if (output)
        *output = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -998;
}

// A top-level window that gives every native message to the platform, and
// shows itself (queued) when the platform says a second instance asked.
class HookWindow : public QWidget
{
public:
    explicit HookWindow(System *system) : m_system(system) {}
    int handled = 0;
    QList<MSG> seen;

protected:
    bool nativeEvent(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "windows_generic_MSG")
            return false;
        MSG msg = *static_cast<MSG *>(message);
        seen.append(msg);
        long result = -1;
        if (m_system && m_system->winEvent(&msg, &result)) {
            ++handled;
            QMetaObject::invokeMethod(this, [this] { show(); }, Qt::QueuedConnection);
        }
        return true;
    }

private:
    QPointer<System> m_system;
};

} // namespace kit
