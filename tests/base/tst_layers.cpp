// The include lines of the product folders point down the layers only:
// base <- platform <- router <- app <- pages, with the stand-in's Win32
// headers open to all of them, and never into the test infrastructure.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

namespace {

// The order is the rule: the index is the height of a layer, from base at 0 to pages at 4, and
// offence() compares these indexes.
const QStringList kLayers = {QStringLiteral("base"), QStringLiteral("platform"), QStringLiteral("router"),
                             QStringLiteral("app"), QStringLiteral("pages")};

// What one include line of a file in `layer` may not do; empty when it is
// fine. `win32` holds the names under which the stand-in's public headers
// can be included; `folders` the tree's top-level folders.
QString offence(const QString &layer, QChar bracket, const QString &path, const QSet<QString> &win32,
                const QSet<QString> &folders)
{
    if (win32.contains(path))
        return QString();
    // A path without a slash leaves top empty, which matches no layer and no folder, so such a
    // path falls through to the check for bare names.
    const int slash = path.indexOf(QLatin1Char('/'));
    const QString top = slash < 0 ? QString() : path.left(slash);
    const int to = kLayers.indexOf(top);
    if (to >= 0) {
        // For a file in router, at index 2, "app/Plovane.h" gives 3 and is refused, while
        // "base/Status.h" gives 0 and passes. The own layer gives an equal index and passes too.
        if (to > kLayers.indexOf(layer))
            return QStringLiteral("%1/ sits above %2/").arg(top, layer);
        return QString();
    }
    // The folder set holds standin as well, so this test must precede the next one to give the
    // more exact reason.
    if (top == QLatin1String("standin"))
        return QStringLiteral("only the stand-in's public headers (standin/include) are the Win32 layer");
    // Layer names have returned above, so what matches here is a folder such as sim or tests.
    if (folders.contains(top))
        return QStringLiteral("product code never includes %1/").arg(top);
    // Files that the build generates next to the source are named bare.
    const bool generated = path.endsWith(QLatin1String(".moc")) || path.startsWith(QLatin1String("moc_"));
    // Only quoted names are held to this: <QNetworkReply> has no slash either, but its angle
    // bracket marks it as a library header.
    if (bracket == QLatin1Char('"') && slash < 0 && !generated)
        return QStringLiteral("a project include names its folder from the tree's root");
    // A path whose first folder is not in the tree counts as a library header and passes.
    return QString();
}

// Every path below standin/include, and each of its tails, under which a
// header of the stand-in can be found on the include path.
QSet<QString> win32Names(const QString &root)
{
    QSet<QString> names;
    const QDir include(root + QStringLiteral("/standin/include"));
    QDirIterator it(include.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QString name = include.relativeFilePath(it.next());
        names.insert(name);
        // Each round cuts one more leading folder, so a/b/c.h also yields b/c.h and c.h. The
        // search resumes at i + 1, or it would find the same slash forever.
        for (int i = name.indexOf(QLatin1Char('/')); i >= 0; i = name.indexOf(QLatin1Char('/'), i + 1))
            names.insert(name.mid(i + 1));
    }
    return names;
}

const QRegularExpression &includeLine()
{
    // Group 1 is the opening bracket and group 2 the path. Blanks are allowed around the #, but a
    // line that starts with // does not match, so includes commented out that way are not counted.
    static const QRegularExpression re(QStringLiteral("^\\s*#\\s*include\\s*([<\"])([^>\"]+)[>\"]"));
    return re;
}

QSet<QString> topFolders(const QString &root)
{
    // Read from the disk, so a new top-level folder falls under the rule without a change here.
    const QStringList list = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    return QSet<QString>(list.begin(), list.end());
}

} // namespace

// rule() tries offence() on single lines against fixed name sets, and tree() then applies the same
// function to the real sources, with the sets taken from the disk.
class TestLayers : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void rule_data();
    void rule();
    void tree();

private:
    // Root of the source tree, set by initTestCase() before the other tests use it.
    QString m_root;
};

void TestLayers::initTestCase()
{
    // An unset variable gives an empty root, which the check for a known header then catches. When
    // that check fails, QtTest runs none of the tests.
    m_root = qEnvironmentVariable("ZAVMO_SOURCE_DIR");
    QVERIFY2(QFile::exists(m_root + QStringLiteral("/base/AsyncOp.h")),
             qPrintable(QStringLiteral("ZAVMO_SOURCE_DIR does not name the tree: '%1'").arg(m_root)));
}

void TestLayers::rule_data()
{
    QTest::addColumn<QString>("layer");
    QTest::addColumn<QString>("line");
    // True when offence() must give a reason for the line.
    QTest::addColumn<bool>("wrong");

    // clang-format off
    QTest::newRow("own folder")        << "router" << "#include \"router/Bean.h\""          << false;
    QTest::newRow("every layer below") << "pages"  << "#include \"base/Status.h\""          << false;
    QTest::newRow("one layer up")      << "router" << "#include \"app/Plovane.h\""          << true;
    QTest::newRow("lowest to highest") << "base"   << "#  include <pages/UIMainFrame.h>"    << true;
    QTest::newRow("bare project name") << "router" << "#include \"Bean.h\""                 << true;
    QTest::newRow("win32 layer")       << "base"   << "#include <standin/win32.h>"          << false;
    QTest::newRow("win32 by its name") << "platform" << "#include \"windows.h\""        << false;
    QTest::newRow("stand-in inside")   << "app"    << "#include \"standin/src/wide.h\""     << true;
    QTest::newRow("simulator")         << "pages"  << "#include \"sim/lib/RouterSim.h\""    << true;
    QTest::newRow("test support")      << "app"    << "#include <tests/support/LogCapture.h>" << true;
    QTest::newRow("library header")    << "router" << "#include <QNetworkReply>"            << false;
    QTest::newRow("generated moc")     << "app"    << "#include \"moc_Plovane.cpp\""        << false;
    // clang-format on
}

void TestLayers::rule()
{
    QFETCH(QString, layer);
    QFETCH(QString, line);
    QFETCH(bool, wrong);
    const QRegularExpressionMatch m = includeLine().match(line);
    QVERIFY(m.hasMatch());
    const QSet<QString> win32 = {QStringLiteral("standin/win32.h"), QStringLiteral("win32.h"),
                                 QStringLiteral("windows.h")};
    const QSet<QString> folders = {QStringLiteral("base"),  QStringLiteral("platform"), QStringLiteral("router"),
                                   QStringLiteral("app"),   QStringLiteral("pages"),    QStringLiteral("standin"),
                                   QStringLiteral("sim"),   QStringLiteral("tests")};
    const QString why = offence(layer, m.captured(1).at(0), m.captured(2), win32, folders);
    // An empty reason has to go with wrong == false and a reason with wrong == true. The text
    // "passed" appears when a forbidden line got through.
    QVERIFY2(why.isEmpty() != wrong, qPrintable(why.isEmpty() ? QStringLiteral("passed") : why));
}

void TestLayers::tree()
{
    const QRegularExpression &include = includeLine();
    const QSet<QString> win32 = win32Names(m_root);
    const QSet<QString> folders = topFolders(m_root);
    QStringList offences;
    int lines = 0;
    for (const QString &layer : kLayers) {
        // Files in subfolders are judged by the layer folder they lie under, however deep they
        // are.
        QDirIterator it(m_root + QLatin1Char('/') + layer, {QStringLiteral("*.h"), QStringLiteral("*.cpp")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
            int number = 0;
            while (!file.atEnd()) {
                const QString text = QString::fromUtf8(file.readLine()).trimmed();
                ++number;
                const QRegularExpressionMatch m = include.match(text);
                if (!m.hasMatch())
                    continue;
                // Counts the include lines found, whether allowed or not, for the check against an
                // empty scan at the end.
                ++lines;
                const QString why = offence(layer, m.captured(1).at(0), m.captured(2), win32, folders);
                // Offences are collected instead of failing at once, so one run lists them all
                // with file and line number.
                if (!why.isEmpty())
                    offences << QStringLiteral("%1:%2: %3: %4")
                                    .arg(QDir(m_root).relativeFilePath(path))
                                    .arg(number)
                                    .arg(text, why);
            }
        }
    }
    // A tree that was not found passes nothing.
    QVERIFY2(lines > 100, qPrintable(QStringLiteral("only %1 include lines under %2").arg(lines).arg(m_root)));
    QVERIFY2(offences.isEmpty(), qPrintable(QLatin1Char('\n') + offences.join(QLatin1Char('\n'))));
}

QTEST_GUILESS_MAIN(TestLayers)
#include "tst_layers.moc"
