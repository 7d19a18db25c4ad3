// The control channel of the simulator executables: one JSON command a
// line on a local socket, one JSON answer a line.
#pragma once

#include <QCommandLineParser>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QLocalServer;

class SimControlServer : public QObject
{
public:
    using Handler = std::function<QJsonObject(const QJsonObject &)>;
    // Listens at path (a stale socket file is replaced); runs the handler on
    // this thread.
    SimControlServer(const QString &path, Handler handler, QObject *parent = nullptr);
    ~SimControlServer() override;
    bool isListening() const;
    QString path() const;

private:
    QLocalServer *m_server;
    Handler m_handler;
    QString m_path;
};

namespace SimControl {
// The two shapes of an answer: {"ok": true, ...fields} and
// {"ok": false, "error": why}.
QJsonObject ok(QJsonObject fields = QJsonObject());
QJsonObject fail(const QString &why);
// Sends one command and waits for its answer ({"ok": false, "error"} when
// the simulator cannot be reached).
QJsonObject send(const QString &path, const QJsonObject &command, int timeoutMs = 10000);
// "cmd key=value ..." (a value is JSON when it parses, else text), or one
// argument that is a JSON object.
QJsonObject fromWords(const QStringList &words);
// The "ctl PATH ..." mode of an executable: prints the answer, returns the exit code.
int runClient(const QStringList &args);
// Reads a JSON object from a file; an error text when it cannot.
QJsonObject readJsonFile(const QString &path, QString *error);
// Exit code of an executable called with arguments it does not take.
constexpr int kUsageExit = 2;
// Prints "tool: why" and the usage on stderr; returns kUsageExit.
int usageError(const QString &tool, const QString &why, const char *usage);
// Ends the event loop on SIGINT and SIGTERM, so that the simulator's thread
// is shut down in order.
void quitOnSignals();
// The serving half of a simulator executable: answers commands at
// controlPath with handler ("quit" ends the event loop), prints the ready
// line (ready plus "ready" and "control") and runs the loop; the exit code.
int serve(const char *tool, const QString &controlPath, SimControlServer::Handler handler, QJsonObject ready);
} // namespace SimControl

// The options of a simulator executable: its own beside --config FILE
// (again: one more file), --control SOCKET, --record FILE and -h/--help.
class SimToolOptions
{
public:
    SimToolOptions(const char *tool, const char *usage, const QList<QCommandLineOption> &own);
    // -1: parsed, go on; else the exit code. --help prints the usage on
    // stdout (0); an unknown option, an option without its value, a stray
    // argument or a configuration file that cannot be read print why and
    // the usage on stderr (kUsageExit).
    int parse(const QStringList &arguments);
    QStringList values(const QCommandLineOption &option) const { return m_parser.values(option); }
    // The entries of the configuration files' arrays under key, in order.
    QJsonArray configArrays(const char *key) const;
    // The option's value, else that of the last configuration naming it,
    // else fallback.
    QString control(const QString &fallback) const { return pick(m_control, "control", fallback); }
    QString record() const { return pick(m_record, "record", QString()); }
    int usageError(const QString &why) const { return SimControl::usageError(m_tool, why, m_usage); }

private:
    QString pick(const QCommandLineOption &option, const char *key, const QString &fallback) const;
    QString m_tool;
    const char *m_usage;
    QCommandLineParser m_parser;
    QCommandLineOption m_config, m_control, m_record, m_help;
    QList<QJsonObject> m_configs;
};
