// The simulated machine as a whole: its root folder (the machine's "drive"),
// the world document that scripts it and holds its live state, the journal
// of calls that tests assert on, and the time scale.
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <functional>

namespace standin {

// The root of the simulated machine: ZAVMO_STANDIN_ROOT, else a per-user
// folder under the user's data location. Created on first use.
QString root();
// Folders of the machine, all below the root. The root is the machine's
// one volume (its "C:\"): GetVolumePathNameW gives it for every path.
QString tempPath();    // the user's temporary folder, as GetTempPathW names it
QString objectsPath(); // cross-process objects (events, window registry, sockets)
// A Windows path (backslashes, optional "C:" drive) to a path below the root.
QString toHostPath(const QString &windowsPath);

// Time scale of ZAVMO_TIME_SCALE (default 1), read once per process. Every
// delay of the system, the stand-in and the simulators goes through it.
double timeScale();
qint64 scaledMs(qint64 ms);
// Wall-clock milliseconds since the epoch: timed transitions of the world
// are stamped with it so that every process agrees.
qint64 nowMs();

// The world document: "world.json" under the root. Reads see the latest
// state written by any process; updates are made under a file lock with an
// atomic replace. Mode 0600: it holds keys.
class World
{
public:
    static QJsonObject read();
    // Dotted path ("wlan.radio"); arrays take indices ("wlan.networks.0.ssid").
    static QJsonValue get(const QString &path);
    // Lock, re-read, change, write. Returns false when the file cannot be written.
    static bool update(const std::function<void(QJsonObject &)> &change);
    static bool set(const QString &path, const QJsonValue &value);
    static bool remove(const QString &path);
    static QString filePath();

    // Path helpers usable inside update() on the document itself.
    static QJsonValue valueAt(const QJsonObject &doc, const QString &path);
    static void setValueAt(QJsonObject &doc, const QString &path, const QJsonValue &value);
    static void removeValueAt(QJsonObject &doc, const QString &path);
};

// The journal: one JSON object a line in "journal.jsonl" under the root,
// each with "kind", "pid" and "time" besides the caller's fields.
void journal(const QString &kind, const QJsonObject &fields = QJsonObject());
QList<QJsonObject> readJournal(const QString &kind = QString());
void clearJournal();
QString journalPath();

// Debugger output (OutputDebugStringW) goes to the sink when one is set
// (tests capture it) and to stderr when ZAVMO_DEBUG_STDERR is set.
using DebugSink = std::function<void(const std::u16string &)>;
void setDebugSink(DebugSink sink);

} // namespace standin

#include <QStringList>
#include <QTextStream>

namespace standin {

// A sub-command of standin-ctl. Each area of the stand-in registers its own
// (a static registrar in its source file); the tool lists and dispatches them.
struct CtlCommand
{
    QString name;  // first word on the command line, e.g. "radio"
    QString usage; // one line: arguments and what it does
    std::function<int(const QStringList &args, QTextStream &out)> run;
};
bool registerCtlCommand(const CtlCommand &command);
QList<CtlCommand> ctlCommands();

} // namespace standin
