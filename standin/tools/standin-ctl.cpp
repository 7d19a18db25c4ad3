// Reads and changes the simulated machine from the shell.
#include <standin/machine.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace {

// The brackets let a bare value through the parser as the one element of an array: true becomes
// [true] and yields a boolean. The text 1,2 parses too, but as two elements, so the size test
// keeps it as a string.
QJsonValue parseValue(const QString &text)
{
    // JSON when it parses (numbers, true/false, objects, quoted strings), a plain string otherwise.
    const QByteArray wrapped = "[" + text.toUtf8() + "]";
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(wrapped, &error);
    if (error.error == QJsonParseError::NoError && doc.isArray() && doc.array().size() == 1)
        return doc.array().at(0);
    return QJsonValue(text);
}

// Strings come out without quotes and an undefined value as empty text. Other scalars take the
// reverse of parseValue's route: true is written as [true], then mid(1) and chopped(1) cut the
// brackets off.
QString show(const QJsonValue &v)
{
    if (v.isObject())
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Indented)).trimmed();
    if (v.isArray())
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Indented)).trimmed();
    if (v.isString())
        return v.toString();
    if (v.isUndefined())
        return QString();
    return QString::fromUtf8(QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

void usage(QTextStream &out)
{
    out << "usage: standin-ctl COMMAND [ARGS]\n"
           "The machine is the stand-in root of ZAVMO_STANDIN_ROOT.\n\n"
           "  root                       print the stand-in root\n"
           "  world                      print the world document\n"
           "  get PATH                   print one field (dotted path, e.g. wlan.radio)\n"
           "  set PATH VALUE             set one field (VALUE as JSON, else as text)\n"
           "  remove PATH                remove one field\n"
           "  journal [KIND]             print the journal, or its lines of one kind\n"
           "  journal-clear              empty the journal\n";
    // Commands registered elsewhere in the program are listed by name after the fixed ones.
    QList<standin::CtlCommand> commands = standin::ctlCommands();
    std::sort(commands.begin(), commands.end(),
              [](const standin::CtlCommand &a, const standin::CtlCommand &b) { return a.name < b.name; });
    for (const standin::CtlCommand &c : commands)
        out << "  " << QString(c.name + QLatin1Char(' ') + c.usage) << "\n";
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || args.first() == QLatin1String("help") || args.first() == QLatin1String("--help")) {
        usage(out);
        // Asking for help succeeds with 0; giving no command at all prints the same text but
        // counts as a usage error, 2.
        return args.isEmpty() ? 2 : 0;
    }
    // Takes the command's name off the list, so the size tests below count its arguments alone and
    // a registered command receives just those.
    const QString cmd = args.takeFirst();
    if (cmd == QLatin1String("root")) {
        out << standin::root() << "\n";
        return 0;
    }
    if (cmd == QLatin1String("world")) {
        out << show(standin::World::read()) << "\n";
        return 0;
    }
    // With a wrong number of arguments this test fails and control falls through to the registered
    // commands, then to the "unknown command" message.
    if (cmd == QLatin1String("get") && args.size() == 1) {
        const QJsonValue v = standin::World::get(args.at(0));
        // Undefined means the field is absent. A field that holds null passes this test and is
        // printed as null.
        if (v.isUndefined()) {
            err << "no such field: " << args.at(0) << "\n";
            return 1;
        }
        out << show(v) << "\n";
        return 0;
    }
    if (cmd == QLatin1String("set") && args.size() == 2)
        return standin::World::set(args.at(0), parseValue(args.at(1))) ? 0 : 1;
    if (cmd == QLatin1String("remove") && args.size() == 1)
        return standin::World::remove(args.at(0)) ? 0 : 1;
    if (cmd == QLatin1String("journal")) {
        // value(0) gives an empty string when no kind was typed, where at(0) would be out of
        // range.
        for (const QJsonObject &line : standin::readJournal(args.value(0)))
            out << QString::fromUtf8(QJsonDocument(line).toJson(QJsonDocument::Compact)) << "\n";
        return 0;
    }
    if (cmd == QLatin1String("journal-clear")) {
        standin::clearJournal();
        return 0;
    }
    // Searched last, so a built-in command that matched above wins over a registered one of the
    // same name.
    for (const standin::CtlCommand &c : standin::ctlCommands()) {
        if (c.name == cmd)
            return c.run(args, out);
    }
    err << "unknown command: " << cmd << "\n";
    usage(err);
    return 2;
}
