/*
 * Carries both ends of a control channel on a local socket, where each command and each answer is
 * one line of JSON, and the command line handling around it. On the serving side, SimToolOptions
 * reads the arguments and configuration files, then serve opens a SimControlServer, announces it
 * on stdout and runs the event loop, which calls the handler for each command. On the client side,
 * runClient builds a command from words, sends it and blocks for the answer. SimToolOptions::parse
 * has to run before its getters, since it fills the parser and the configuration list they read.
 */
#include "sim/lib/SimControl.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <unistd.h>

SimControlServer::SimControlServer(const QString &path, Handler handler, QObject *parent)
    : QObject(parent), m_server(new QLocalServer(this)), m_handler(std::move(handler)), m_path(path)
{
    // A socket file left behind by a process that died would make listen fail, so it is removed
    // first. The access option, which limits the socket to the same user, only takes effect when
    // set before listen.
    QLocalServer::removeServer(path);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // On failure the object stays usable but idle; the creator has to ask isListening, as serve
    // does.
    if (!m_server->listen(path))
        return;
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *s = m_server->nextPendingConnection()) {
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            connect(s, &QLocalSocket::readyRead, this, [this, s] {
                // One readyRead may bring several lines or only part of one. The loop answers each
                // full line in order and leaves an unfinished one in the socket's buffer until the
                // rest arrives. Blank lines get no answer.
                while (s->canReadLine()) {
                    const QByteArray line = s->readLine().trimmed();
                    if (line.isEmpty())
                        continue;
                    const QJsonDocument doc = QJsonDocument::fromJson(line);
                    const QJsonObject answer = doc.isObject()
                                                   ? m_handler(doc.object())
                                                   : SimControl::fail(QStringLiteral("not a JSON object"));
                    s->write(QJsonDocument(answer).toJson(QJsonDocument::Compact) + '\n');
                    s->flush();
                }
            });
        }
    });
}

SimControlServer::~SimControlServer()
{
    m_server->close();
    QLocalServer::removeServer(m_path);
}

bool SimControlServer::isListening() const
{
    return m_server->isListening();
}

QString SimControlServer::path() const
{
    return m_path;
}

namespace SimControl {

// Sets "ok" last, so a field of that name in the input is overwritten.
QJsonObject ok(QJsonObject fields)
{
    fields.insert(QStringLiteral("ok"), true);
    return fields;
}

QJsonObject fail(const QString &why)
{
    return QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), why}};
}

QJsonObject send(const QString &path, const QJsonObject &command, int timeoutMs)
{
    QLocalSocket s;
    s.connectToServer(path);
    if (!s.waitForConnected(timeoutMs))
        return fail(QStringLiteral("cannot reach %1").arg(path));
    s.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
    s.flush();
    QElapsedTimer t;
    t.start();
    // An answer may arrive in pieces, so each wait gets only what is left of the time. The clock
    // starts after connecting, which has its own limit: with 10000 ms the call can take about 20
    // seconds in all.
    while (!s.canReadLine()) {
        const qint64 left = timeoutMs - t.elapsed();
        if (left <= 0 || !s.waitForReadyRead(int(left)))
            return fail(QStringLiteral("no answer"));
    }
    // An answer that is not a JSON object becomes an empty object, which runClient reports as exit
    // code 1 because "ok" is missing.
    return QJsonDocument::fromJson(s.readLine()).object();
}

QJsonObject fromWords(const QStringList &words)
{
    if (words.size() == 1 && words.first().trimmed().startsWith(QLatin1Char('{')))
        return QJsonDocument::fromJson(words.first().toUtf8()).object();
    QJsonObject o;
    if (words.isEmpty())
        return o;
    o.insert(QStringLiteral("cmd"), words.first());
    for (int i = 1; i < words.size(); ++i) {
        const QString &w = words.at(i);
        const int eq = w.indexOf(QLatin1Char('='));
        // A word without "=", or one that starts with it, is taken as the address; if there are
        // several, the last one stays.
        if (eq <= 0) {
            o.insert(QStringLiteral("address"), w);
            continue;
        }
        const QString key = w.left(eq);
        const QString text = w.mid(eq + 1);
        // The brackets let a bare value parse as a one-element array. So channel=6 gives the
        // number 6 and ssid=home stays text, while list=1,2 parses to two elements and is
        // therefore kept as the text "1,2".
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray("[") + text.toUtf8() + "]");
        if (doc.isArray() && doc.array().size() == 1)
            o.insert(key, doc.array().at(0));
        else
            o.insert(key, text);
    }
    return o;
}

int runClient(const QStringList &args)
{
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: ctl SOCKET COMMAND [key=value ...] | ctl SOCKET '{json}'\n");
        return kUsageExit;
    }
    const QJsonObject answer = send(args.at(0), fromWords(args.mid(1)));
    std::printf("%s\n", QJsonDocument(answer).toJson(QJsonDocument::Indented).constData());
    return answer.value(QStringLiteral("ok")).toBool() ? 0 : 1;
}

// The error pointer must not be null and is written only on failure. An empty object may also be a
// valid file, so callers test the error text, as SimToolOptions::parse does.
QJsonObject readJsonFile(const QString &path, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1").arg(path);
        return QJsonObject();
    }
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
    if (!doc.isObject()) {
        *error = QStringLiteral("%1: %2").arg(path, err.errorString());
        return QJsonObject();
    }
    return doc.object();
}

int usageError(const QString &tool, const QString &why, const char *usage)
{
    std::fprintf(stderr, "%s: %s\n%s", qPrintable(tool), qPrintable(why), usage);
    return kUsageExit;
}

namespace {
// Read and write end of the pipe between onSignal and the event loop. A signal handler may only
// call async-signal-safe functions; write is one, QCoreApplication::quit is not. The handler
// therefore just sends a byte, and the notifier calls quit from the loop.
int g_pipe[2] = {-1, -1};
void onSignal(int)
{
    const char c = 1;
    if (::write(g_pipe[1], &c, 1) < 0) {
    }
}
} // namespace

void quitOnSignals()
{
    // A second call does nothing, because the pipe is already open. The application object must
    // exist by now, as it owns the notifier.
    if (g_pipe[0] >= 0 || ::pipe(g_pipe) != 0)
        return;
    auto *n = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(n, &QSocketNotifier::activated, QCoreApplication::instance(), [] {
        char c;
        if (::read(g_pipe[0], &c, 1) < 0) {
        }
        QCoreApplication::quit();
    });
    // Installed last, once the pipe and its notifier are there to receive the byte.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
}

int serve(const char *tool, const QString &controlPath, SimControlServer::Handler handler, QJsonObject ready)
{
    // Holding handler by reference works because the server is local to this function and is
    // destroyed before the parameter.
    SimControlServer server(controlPath, [&handler](const QJsonObject &c) {
        if (c.value(QStringLiteral("cmd")).toString() == QLatin1String("quit")) {
            // Queued, so that the answer to "quit" is written and flushed before the loop ends.
            QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
            return ok();
        }
        return handler(c);
    });
    if (!server.isListening()) {
        std::fprintf(stderr, "%s: cannot listen on %s\n", tool, qPrintable(controlPath));
        return 1;
    }
    // Printed only once the socket is listening, so a parent process that waits for this line can
    // connect at once. The flush matters when stdout is a pipe, which is otherwise buffered in
    // blocks.
    ready.insert(QStringLiteral("ready"), true);
    ready.insert(QStringLiteral("control"), controlPath);
    std::printf("%s\n", QJsonDocument(ready).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
    return QCoreApplication::exec();
}

} // namespace SimControl

SimToolOptions::SimToolOptions(const char *tool, const char *usage, const QList<QCommandLineOption> &own)
    : m_tool(QLatin1String(tool)), m_usage(usage),
      m_config(QStringLiteral("config"), QStringLiteral("configuration file"), QStringLiteral("FILE")),
      m_control(QStringLiteral("control"), QStringLiteral("control socket"), QStringLiteral("SOCKET")),
      m_record(QStringLiteral("record"), QStringLiteral("request record"), QStringLiteral("FILE")),
      m_help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("this text"))
{
    m_parser.addOptions(own);
    m_parser.addOptions({m_config, m_control, m_record, m_help});
}

int SimToolOptions::parse(const QStringList &arguments)
{
    // Unlike process(), parse() does not exit by itself, so errors and help come back to the
    // caller as exit codes.
    if (!m_parser.parse(arguments))
        return usageError(m_parser.errorText());
    if (!m_parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("unexpected argument %1").arg(m_parser.positionalArguments().constFirst()));
    // Handled before any configuration file is opened, so help works even when a named file cannot
    // be read.
    if (m_parser.isSet(m_help)) {
        std::printf("%s", m_usage);
        return 0;
    }
    for (const QString &file : m_parser.values(m_config)) {
        QString error;
        m_configs.append(SimControl::readJsonFile(file, &error));
        if (!error.isEmpty())
            return usageError(error);
    }
    return -1;
}

// A file without the key, or with something other than an array there, adds nothing.
QJsonArray SimToolOptions::configArrays(const char *key) const
{
    QJsonArray out;
    for (const QJsonObject &c : m_configs)
        for (const QJsonValue &v : c.value(QLatin1String(key)).toArray())
            out.append(v);
    return out;
}

QString SimToolOptions::pick(const QCommandLineOption &option, const char *key, const QString &fallback) const
{
    if (m_parser.isSet(option))
        return m_parser.value(option);
    QString value = fallback;
    // Each file's value replaces the one before, and passing the current value as default keeps it
    // when the key is absent or not text. With fallback "a", a first file saying "b" and a second
    // without the key, the result is "b".
    for (const QJsonObject &c : m_configs)
        value = c.value(QLatin1String(key)).toString(value);
    return value;
}
