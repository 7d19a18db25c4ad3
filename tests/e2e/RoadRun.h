/*
 * Runs one road per data row of a Qt test and judges it by the files the walk leaves behind.
 * walkAndCheck parses the road file into word lists, collects router names and secrets from them,
 * and runs the Python walker to its end. After that it passes the expect lines, in file order, to
 * Road::check, which returns an empty string for success or the reason for a failure. A test that
 * uses this header calls addRows from its data function and walkAndCheck from the test function
 * itself.
 */
#pragma once
// Roads through the running program: each road file of tests/e2e/roads is
// walked by tools/road.py (the walker the demo uses too) on a machine of its
// own, with real pointer and key events in this test's X server; then its
// "expect" lines are checked against what the road left behind: the
// settings file, the router simulator's states and requests, the stand-in's
// journal and the program's log. No road may leave a password in the log.
#include "tests/support/TestMachine.h"

#include "sim/lib/SimHttp.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

namespace RoadRun {

// Shortens the router's restart and every delay of the program; clicks stay real.
inline const char *timeScale() { return "0.2"; }
// The administrator password every road's routers start with (tools/road.py).
inline QString adminPassword() { return QStringLiteral("quince-Admin-77"); }

inline QString roadPath(const QString &name)
{
    return TestMachine::sourceDir() + QStringLiteral("/tests/e2e/roads/") + name + QStringLiteral(".road");
}

// A file that cannot be opened reads as empty, so callers cannot tell a missing file from an empty
// one. Where that matters, walkAndCheck tests for emptiness itself.
inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A line split into words as a POSIX shell splits it: quotes group, '#' at
// the start of a word ends the line.
inline QStringList words(const QString &line)
{
    QStringList out;
    QString word;
    bool inWord = false;
    // Null outside quotes; inside them, the character that will close the group.
    QChar quote;
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        // Inside double quotes a backslash takes the next character as it stands, so "a\"b" gives
        // a"b. Inside single quotes it is an ordinary character.
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            else if (c == QLatin1Char('\\') && quote == QLatin1Char('"') && i + 1 < line.size())
                word += line.at(++i);
            else
                word += c;
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
            // An opening quote already starts a word, so '' yields an empty word instead of
            // vanishing. Expectations need this to ask for an empty value.
            inWord = true;
        } else if (c.isSpace()) {
            // Only a word that was started is stored, so a run of blanks adds no empty words.
            if (inWord)
                out << word;
            word.clear();
            inWord = false;
        } else if (c == QLatin1Char('#') && !inWord) {
            // Reached only between words; in a#b the '#' is kept as part of the word.
            break;
        } else {
            word += c;
            inWord = true;
        }
    }
    // The last word has no blank after it to store it.
    if (inWord)
        out << word;
    return out;
}

// Blank lines and comment lines split into no words and are dropped. Every list returned therefore
// has a first word, and callers may use first() without a check.
inline QList<QStringList> parse(const QString &path)
{
    QList<QStringList> out;
    for (const QByteArray &line : readFile(path).split('\n')) {
        const QStringList w = words(QString::fromUtf8(line));
        if (!w.isEmpty())
            out << w;
    }
    return out;
}

// A line that is not valid JSON is not skipped but becomes an empty object, whose fields all read
// as empty.
inline QList<QJsonObject> readJsonLines(const QString &path)
{
    QList<QJsonObject> out;
    for (const QByteArray &line : readFile(path).split('\n'))
        if (!line.trimmed().isEmpty())
            out.append(QJsonDocument::fromJson(line).object());
    return out;
}

// Gives a JSON value the spelling a road file uses: true, 300, plain text, or compact JSON for
// arrays and objects. Null and absent values both become an empty string.
inline QString text(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
        // Fifteen significant digits keep the usual numbers in plain form: 2412 gives "2412" and
        // 0.1 gives "0.1".
        return QString::number(v.toDouble(), 'g', 15);
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Array:
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument::fromVariant(v.toVariant()).toJson(QJsonDocument::Compact));
    default:
        return QString();
    }
}

// "~RE" is a regular expression the value must contain a match of; anything
// else must be the value's text exactly ('' for an empty or absent value).
inline bool matches(const QString &value, const QString &want)
{
    if (want.startsWith(QLatin1Char('~')))
        return QRegularExpression(want.mid(1)).match(value).hasMatch();
    return value == want;
}

// Follows a dotted path through nested JSON. At an array the key is an index counted from 0, so
// "a.1.b" reads a, then its second element, then b. A step that is missing gives an undefined
// value, which stays undefined through the remaining steps and which text() turns into an empty
// string.
inline QJsonValue at(QJsonValue v, const QString &path)
{
    for (const QString &key : path.split(QLatin1Char('.'))) {
        if (v.isArray())
            v = v.toArray().at(key.toInt());
        else
            v = v.toObject().value(key);
    }
    return v;
}

// FIELD=VALUE words of an expectation, and a trailing "times N".
struct Filter {
    QList<QPair<QString, QString>> fields;
    int times = -1; // -1: at least once
};

// Reads the words from index from on; the words before it belong to the caller.
inline Filter filter(const QStringList &w, int from)
{
    Filter f;
    for (int i = from; i < w.size(); ++i) {
        if (w.at(i) == QLatin1String("times") && i + 1 < w.size()) {
            f.times = w.at(++i).toInt();
            continue;
        }
        // Splitting at the first '=' lets the value hold more of them: "a=b=c" gives field a and
        // value b=c.
        const int eq = w.at(i).indexOf(QLatin1Char('='));
        f.fields << qMakePair(w.at(i).left(eq), w.at(i).mid(eq + 1));
    }
    return f;
}

// "times 0" demands that nothing matched, which is why the default is -1 and not 0.
inline bool counted(int n, const Filter &f) { return f.times < 0 ? n > 0 : n == f.times; }

// What one data row knows of its road. walkAndCheck fills the names, paths and secrets before the
// walk, and check() reads them afterwards.
struct Road {
    QString name;
    QString root;
    QString log;
    QStringList routerNames;
    QString firstAddress;
    QList<QStringList> lines;
    QStringList secrets;
    QString walkerOutput;

    // Counts addresses up from firstAddress in the order the road declares its routers: when that
    // ends in .2, the router declared second has .3. routerNames must therefore keep the order of
    // the file.
    QString routerAddress(const QString &routerName) const
    {
        const int i = routerNames.indexOf(routerName);
        const QStringList parts = firstAddress.split(QLatin1Char('.'));
        return QStringList(parts.mid(0, 3)).join(QLatin1Char('.')) + QLatin1Char('.') +
               QString::number(parts.at(3).toInt() + i);
    }

    // Why the expectation does not hold; empty when it does.
    QString check(const QStringList &w) const
    {
        // value() gives an empty word past the end of the line, so an expectation that leaves out
        // its wanted value asks for an empty one.
        const QString kind = w.value(1);
        if (kind == QLatin1String("exit")) {
            // Trimmed so that a newline at the end of the file does not spoil the comparison. A
            // missing file gives '' and fails against any number.
            const QString code = QString::fromUtf8(readFile(root + QStringLiteral("/zavmo.exit"))).trimmed();
            return code == w.value(2) ? QString() : QStringLiteral("exit code '%1'").arg(code);
        }
        if (kind == QLatin1String("setting")) {
            QSettings s(root + QStringLiteral("/Users/Public/TamrixConfig.ini"), QSettings::IniFormat);
            const QString value = s.value(QStringLiteral("Config/") + w.value(2)).toString();
            return matches(value, w.value(3)) ? QString() : QStringLiteral("the setting is '%1'").arg(value);
        }
        if (kind == QLatin1String("router")) {
            const QString address = routerAddress(w.value(2));
            const QJsonArray routers =
                QJsonDocument::fromJson(readFile(root + QStringLiteral("/routers.json"))).object().value("routers").toArray();
            // A router is found by its address, because the name in the road is only matched
            // against routerNames. The fourth word is a path into that router's state.
            for (const QJsonValue &r : routers)
                if (r.toObject().value(QStringLiteral("address")).toString() == address) {
                    const QString value = text(at(r, w.value(3)));
                    return matches(value, w.value(4)) ? QString() : QStringLiteral("the router has '%1'").arg(value);
                }
            return QStringLiteral("no router %1 in the simulator's states").arg(address);
        }
        if (kind == QLatin1String("request") || kind == QLatin1String("journal")) {
            const bool request = kind == QLatin1String("request");
            // Words 0 to 2 are "expect", the kind, and the action or journal kind; the fields
            // begin at 3.
            const Filter f = filter(w, 3);
            int n = 0;
            const QString file = root + (request ? QStringLiteral("/router.jsonl") : QStringLiteral("/journal.jsonl"));
            for (const QJsonObject &e : readJsonLines(file)) {
                // A request counts only if it was also executed; one that was merely recorded is
                // passed over.
                if (request ? (e.value(QStringLiteral("action")).toString() != w.value(2) ||
                               !e.value(QStringLiteral("executed")).toBool())
                            : e.value(QStringLiteral("kind")).toString() != w.value(2))
                    continue;
                bool all = true;
                for (const auto &field : f.fields) {
                    QString value;
                    if (request) {
                        // Arguments are a list of name and value pairs. If a name is repeated, the
                        // last pair wins.
                        for (const QJsonValue &pair : e.value(QStringLiteral("args")).toArray())
                            if (pair.toArray().at(0).toString() == field.first)
                                value = pair.toArray().at(1).toString();
                        // The router is a field of the entry itself, not an argument, so it is
                        // read separately and takes precedence over an argument of that name.
                        if (field.first == QLatin1String("router"))
                            value = e.value(QStringLiteral("router")).toString();
                    } else {
                        // Journal fields may be dotted paths, unlike the argument names of a
                        // request.
                        value = text(at(e, field.first));
                    }
                    all = all && matches(value, field.second);
                }
                // Without any fields, each entry of the right action or kind counts.
                n += all ? 1 : 0;
            }
            return counted(n, f) ? QString() : QStringLiteral("%1 matching entries").arg(n);
        }
        if (kind == QLatin1String("log") || kind == QLatin1String("nolog")) {
            // The word is searched as plain text; a leading '~' has no special meaning here.
            const int n = QString::fromUtf8(readFile(log)).count(w.value(2));
            Filter f = filter(w, 3);
            // "nolog" is "log" with the count fixed at 0, whatever "times" the line gives.
            if (kind == QLatin1String("nolog"))
                f.times = 0;
            return counted(n, f) ? QString() : QStringLiteral("the log has it %1 times").arg(n);
        }
        if (kind == QLatin1String("world")) {
            const QJsonValue doc = QJsonDocument::fromJson(readFile(root + QStringLiteral("/world.json"))).object();
            const QString value = text(at(doc, w.value(2)));
            return matches(value, w.value(3)) ? QString() : QStringLiteral("the world has '%1'").arg(value);
        }
        // A misspelt kind fails the road instead of passing unnoticed.
        return QStringLiteral("unknown expectation");
    }
};

// To be called from the test's data function. The column must be called "road", as walkAndCheck
// fetches it by that name.
inline void addRows(const QStringList &roads)
{
    QTest::addColumn<QString>("road");
    for (const QString &r : roads)
        QTest::newRow(qPrintable(r)) << r;
}

// Walks the road of the current data row and checks what it left.
inline void walkAndCheck()
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        QSKIP("xdotool is not installed (tools/install-deps.sh installs it)");
    QFETCH(QString, road);
    Road r;
    r.name = road;
    r.lines = parse(roadPath(road));
    // Catches a misspelt road name, which parses to an empty list, before a walker is started for
    // it.
    QVERIFY2(!r.lines.isEmpty(), qPrintable(roadPath(road)));
    r.root = TestMachine::newRoot(QStringLiteral("road-") + road);
    r.log = r.root + QStringLiteral("/Users/User/AppData/Local/Temp/zavmo.log");
    r.firstAddress = SimAddress::blockPrefix() + QStringLiteral("2");
    r.secrets << adminPassword();
    for (const QStringList &w : r.lines) {
        if (w.first() == QLatin1String("router"))
            r.routerNames << w.value(1);
        if (w.first() == QLatin1String("secret"))
            r.secrets << w.value(1);
        // Whatever is typed into a password field is a secret.
        for (int i = 0; i + 2 < w.size(); ++i)
            if (w.at(i) == QLatin1String("type") && w.at(i + 1).contains(QLatin1String("assword")))
                r.secrets << w.at(i + 2);
    }

    QProcessEnvironment env = TestMachine::environment(r.root);
    env.insert(QStringLiteral("ZAVMO_TIME_SCALE"), QString::fromLatin1(timeScale()));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), r.root + QStringLiteral("/runtime"));
    QProcess walker;
    walker.setProcessEnvironment(env);
    walker.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer clock;
    clock.start();
    walker.start(QStringLiteral("python3"),
                 {TestMachine::sourceDir() + QStringLiteral("/tools/road.py"), roadPath(road), QStringLiteral("--root"),
                  r.root, QStringLiteral("--bin"), TestMachine::binDir(), QStringLiteral("--first-address"),
                  r.firstAddress});
    QVERIFY2(walker.waitForStarted(10000), "python3 did not start");
    const bool ended = walker.waitForFinished(240000);
    // The walker is killed and waited for before any check, so that the output it gave until then
    // can still go into the failure message.
    if (!ended) {
        walker.kill();
        walker.waitForFinished(10000);
    }
    r.walkerOutput = QString::fromUtf8(walker.readAll());
    qInfo("road %s: %.1f s", qPrintable(road), clock.elapsed() / 1000.0);
    // Taken before the next two checks because both failure messages show it.
    const QString tail = QString::fromUtf8(readFile(r.log)).right(3000);
    QVERIFY2(ended, qPrintable(QStringLiteral("the walk did not end\n") + r.walkerOutput + tail));
    QVERIFY2(walker.exitStatus() == QProcess::NormalExit && walker.exitCode() == 0,
             qPrintable(r.walkerOutput + QStringLiteral("\nlast lines of the log:\n") + tail));

    // QVERIFY2 returns from this function, so the first expectation that fails ends the checks and
    // later ones are not evaluated.
    for (const QStringList &w : r.lines) {
        if (w.first() != QLatin1String("expect"))
            continue;
        const QString why = r.check(w);
        QVERIFY2(why.isEmpty(), qPrintable(w.join(QLatin1Char(' ')) + QStringLiteral(": ") + why));
    }
    // The settings keep the WiFi password only in its protected form.
    const QByteArray logText = readFile(r.log);
    const QByteArray settingsText = readFile(r.root + QStringLiteral("/Users/Public/TamrixConfig.ini"));
    // An empty log would pass the search for secrets below without proving anything.
    QVERIFY2(!logText.isEmpty(), "the program wrote no log");
    for (const QString &secret : r.secrets) {
        QVERIFY2(!logText.contains(secret.toUtf8()), qPrintable(QStringLiteral("the log holds the password ") + secret));
        QVERIFY2(!settingsText.contains(secret.toUtf8()),
                 qPrintable(QStringLiteral("the settings hold the password ") + secret));
    }
}

} // namespace RoadRun
