// The control channel of the simulator executables: one JSON command a
// line on a local socket, one JSON answer a line.
#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QCommandLineParser;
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
// Parses an executable's arguments (program name first) with its options.
// -h/--help prints the usage on stdout (returns 0); an unknown option, an
// option without its value or a stray argument prints why and the usage on
// stderr (returns kUsageExit). -1: parsed, go on.
int parseOptions(QCommandLineParser &parser, const QStringList &arguments, const char *usage);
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
