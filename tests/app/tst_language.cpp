/*
 * Checks how numbered texts are read from "id=text" files, looked up in the current language and
 * pushed to the user interface when the language changes. Parser tests write bytes to a temporary
 * file and compare the map that the harness loader fills. Lookup and order tests put their own
 * maps into the shared application object, call setLanguage and observe the result through text()
 * and probe pages. The remaining tests load the language files from the resources and check their
 * ids, encoding, line ends, empty entries and placeholders.
 */
#include "app/AppPage.h"
#include "app/Plovane.h"
#include "tests/support/AppHarness.h"

#include <standin/machine.h>

#include <QAction>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QStringDecoder>
#include <QTest>

using Texts = QMap<int, QString>;

namespace {

Plovane *app()
{
    return Plovane::instance();
}

// The counter gives each call its own path, so data rows never read each other's bytes. The file
// is opened without text mode, so the CRLF and bare line ends under test reach the disk unchanged.
QString writeFile(const QByteArray &bytes)
{
    static int n = 0;
    const QString path = standin::tempPath() + QStringLiteral("/lang%1.txt").arg(++n);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    return path;
}

// The ranges are inclusive and must stay in ascending order, because the result is compared as a
// list with QMap::keys(), which is sorted. Gaps are deliberate: 130005 lies between the last two
// ranges and must be absent from the files.
QList<int> expectedIds()
{
    QList<int> ids;
    const int ranges[][2] = {{110000, 110019}, {110050, 110050}, {110100, 110103}, {110201, 110223},
                             {110301, 110307}, {110401, 110412}, {110501, 110504}, {120000, 120039},
                             {130000, 130004}, {130006, 130012}};
    for (const auto &r : ranges)
        for (int id = r[0]; id <= r[1]; ++id)
            ids << id;
    return ids;
}

// Sorting makes the result independent of word order, so a translation may use %2 before %1.
// Repeats are kept, so using %1 twice differs from using it once.
QStringList placeholders(const QString &text)
{
    QStringList out;
    QRegularExpressionMatchIterator it = QRegularExpression(QStringLiteral("%\\d")).globalMatch(text);
    while (it.hasNext())
        out << it.next().captured();
    out.sort();
    return out;
}

// A page that records when the language change reaches it.
class ProbePage : public AppPage
{
public:
    ProbePage(QStringList *log, const QString &name) : m_log(log), m_name(name) {}
    // Records the text lookup beside the quit action's present text. "popup:Quit:before" thus
    // shows that the language had already switched while the tray text was still the old one. A
    // quit action must be set before this runs.
    void onRetranslate() override
    {
        *m_log << m_name + QLatin1Char(':') + Plovane::instance()->text(110012) + QLatin1Char(':')
                + AppHarness::quitAction()->text();
    }

private:
    // Not owned; the list must outlive the page.
    QStringList *m_log;
    QString m_name;
};

} // namespace

class TestLanguage : public QObject
{
    Q_OBJECT
private slots:
    void parser_data();
    void parser();
    void missingFileKeepsMap();
    void lookups();
    void setLanguageOrder();
    void shippedFiles();
    void quotedEnglishTexts_data();
    void quotedEnglishTexts();
};

void TestLanguage::parser_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Texts>("expected");
    // The literal is split after the byte order mark because a hex escape would otherwise swallow
    // the digits of the id that follows.
    QTest::newRow("bom and crlf") << QByteArray("\xEF\xBB\xBF" "110000=OK\r\n110001=Later\r\n")
                                  << Texts{{110000, "OK"}, {110001, "Later"}};
    QTest::newRow("further equals") << QByteArray("110007=a=b\r\n") << Texts{{110007, "a=b"}};
    QTest::newRow("leading equals") << QByteArray("=x\r\n110002=OK\r\n") << Texts{{110002, "OK"}};
    // "12a" must be dropped whole, not read as 12.
    QTest::newRow("not a number") << QByteArray("abc=x\r\n12a=y\r\n") << Texts{};
    // Ids are decimal even with a leading zero; read as octal, 0110007 would give 36871.
    QTest::newRow("leading zero") << QByteArray("0110007=y\r\n") << Texts{{110007, "y"}};
    QTest::newRow("repeated id") << QByteArray("120000=first\r\n120000=second\r\n") << Texts{{120000, "second"}};
    QTest::newRow("empty text") << QByteArray("130007=\r\n") << Texts{{130007, ""}};
    QTest::newRow("trailing tabs and spaces") << QByteArray("120028=%1hour %2 minute\t\t\r\n110003=x  \r\n")
                                              << Texts{{120028, "%1hour %2 minute\t\t"}, {110003, "x  "}};
    // The last line has no line end and must still be read.
    QTest::newRow("no equals, empty lines") << QByteArray("110000\r\n\r\n\r\n110001=z") << Texts{{110001, "z"}};
    QTest::newRow("utf-8 text and html") << QByteArray("\xEF\xBB\xBF" "110050=发现新版本 %1<br/>\r\n")
                                         << Texts{{110050, QStringLiteral("发现新版本 %1<br/>")}};
}

void TestLanguage::parser()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Texts, expected);
    Texts texts;
    QVERIFY(AppHarness::loadLanguageFile(writeFile(bytes), texts));
    QCOMPARE(texts, expected);
    // QString comparison treats null and empty as equal, so the map comparison alone would not
    // notice an empty text stored as null.
    for (const QString &t : std::as_const(texts))
        QVERIFY(!t.isNull());
}

void TestLanguage::missingFileKeepsMap()
{
    Texts texts{{1, "kept"}};
    QVERIFY(!AppHarness::loadLanguageFile(standin::tempPath() + QStringLiteral("/missing.txt"), texts));
    QCOMPARE(texts, (Texts{{1, "kept"}}));
}

void TestLanguage::lookups()
{
    Plovane *a = app();
    AppHarness::enTexts() = Texts{{110012, "Quit"}, {130007, ""}};
    AppHarness::zhTexts() = Texts{{110012, QStringLiteral("退出")}};
    a->setLanguage(QStringLiteral("En"));
    QCOMPARE(a->text(110012), QStringLiteral("Quit"));
    // An unknown id gives a null string, while an id present with empty text gives an empty but
    // non-null one.
    QVERIFY(a->text(110013).isNull());
    QVERIFY(!a->text(130007).isNull());
    QVERIFY(a->text(130007).isEmpty());
    QCOMPARE(a->text(110012, a), QStringLiteral("Quit")); // the widget argument is ignored
    a->setLanguage(QStringLiteral("zH"));
    QCOMPARE(a->text(110012), QStringLiteral("退出"));
    // There is no fallback to English: 130007 exists only in the English map here.
    QVERIFY(a->text(130007).isNull());
    // Unknown and null names leave the current language, Chinese at this point, in force.
    a->setLanguage(QStringLiteral("fr"));
    QCOMPARE(a->text(110012), QStringLiteral("退出"));
    a->setLanguage(QString());
    QCOMPARE(a->text(110012), QStringLiteral("退出"));
}

void TestLanguage::setLanguageOrder()
{
    Plovane *a = app();
    AppHarness::enTexts() = Texts{{110012, "Quit"}};
    AppHarness::zhTexts() = Texts{{110012, QStringLiteral("退出")}};
    // Starts in Chinese so that the later switch to "EN" is a real change.
    a->setLanguage(QStringLiteral("zh"));
    QAction quit;
    quit.setText(QStringLiteral("before"));
    AppHarness::quitAction() = &quit;
    QStringList log;
    ProbePage popup(&log, QStringLiteral("popup"));
    ProbePage mainPage(&log, QStringLiteral("main"));
    AppHarness::popup() = &popup;
    AppHarness::mainPage() = &mainPage;

    // The popup first, then the main page, the tray's quit text last.
    a->setLanguage(QStringLiteral("EN"));
    QCOMPARE(log, (QStringList{"popup:Quit:before", "main:Quit:before"}));
    QCOMPARE(quit.text(), QStringLiteral("Quit"));

    // An unknown name keeps the language but still sets every text again.
    log.clear();
    quit.setText(QStringLiteral("stale"));
    a->setLanguage(QStringLiteral("fr"));
    QCOMPARE(log, (QStringList{"popup:Quit:stale", "main:Quit:stale"}));
    QCOMPARE(quit.text(), QStringLiteral("Quit"));

    AppHarness::popup() = nullptr;
    log.clear();
    a->setLanguage(QStringLiteral("zh"));
    QCOMPARE(log, QStringList{QStringLiteral("main:退出:Quit")});
    QCOMPARE(quit.text(), QStringLiteral("退出"));
    // The page and the action live on this function's stack, so the application must let go of
    // them before they are destroyed.
    AppHarness::mainPage() = nullptr;
    AppHarness::quitAction() = nullptr;
}

void TestLanguage::shippedFiles()
{
    Texts en, zh;
    QVERIFY(AppHarness::loadLanguageFile(QStringLiteral(":/lang/en.txt"), en));
    QVERIFY(AppHarness::loadLanguageFile(QStringLiteral(":/lang/zh.txt"), zh));
    const QList<int> ids = expectedIds();
    QCOMPARE(ids.size(), 123);
    QCOMPARE(en.keys(), ids);
    QCOMPARE(zh.keys(), ids);
    for (const QString &name : {QStringLiteral(":/lang/en.txt"), QStringLiteral(":/lang/zh.txt")}) {
        QFile f(name);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QVERIFY2(bytes.startsWith("\xEF\xBB\xBF"), qPrintable(name));
        // Equal counts of CRLF, LF and CR mean that each of those characters belongs to a pair.
        QCOMPARE(bytes.count("\r\n"), 123);
        QCOMPARE(bytes.count('\n'), 123); // no bare LF
        QCOMPARE(bytes.count('\r'), 123); // no bare CR
        QStringDecoder utf8(QStringDecoder::Utf8);
        // Decoding happens on conversion to QString, so hasError() is meaningful only after this
        // line.
        const QString decoded = utf8(bytes);
        QVERIFY2(!decoded.isEmpty() && !utf8.hasError(), qPrintable(name));
    }
    // The English file leaves these empty; 130007 is empty in both.
    const QList<int> emptyInEnglish = {110221, 110301, 110302, 110303, 110304, 110305, 110306, 110307, 130006, 130007};
    for (int id : ids) {
        // Checks both directions: a listed id must be empty and an unlisted one must not be.
        QCOMPARE(en.value(id).isEmpty(), emptyInEnglish.contains(id));
        QCOMPARE(zh.value(id).isEmpty(), id == 130007);
        // Where the English text is empty, this also requires the Chinese text to have no
        // placeholders.
        QVERIFY2(placeholders(en.value(id)) == placeholders(zh.value(id)), qPrintable(QString::number(id)));
    }
}

// Texts are compared character for character, including the two trailing tabs of 120028, so an
// edit to one of these entries in en.txt needs the same edit here.
void TestLanguage::quotedEnglishTexts_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("text");
    QTest::newRow("OK") << 110002 << "OK";
    QTest::newRow("Later") << 110001 << "Later";
    QTest::newRow("Quit") << 110012 << "Quit";
    QTest::newRow("Modify") << 110019 << "Modify";
    QTest::newRow("update") << 110050 << "Found new version %1, update now?";
    QTest::newRow("not found") << 110216 << "Router %1 not found, what you want?";
    QTest::newRow("link time") << 120028 << "%1hour %2 minute\t\t";
    QTest::newRow("traffic") << 120030 << "download %3KB/s upload %4KB/s";
    QTest::newRow("wifi password") << 120033 << "Invalid Wifi Password";
    QTest::newRow("admin password") << 120034 << "Invalid Admin Password";
    QTest::newRow("completion") << 130012
        << "Your computer have successed to connect the internet,your router name is %1.Please keep your broadband counter and wireless access password.";
}

void TestLanguage::quotedEnglishTexts()
{
    QFETCH(int, id);
    QFETCH(QString, text);
    Texts en;
    QVERIFY(AppHarness::loadLanguageFile(QStringLiteral(":/lang/en.txt"), en));
    QCOMPARE(en.value(id), text);
}

int main(int argc, char **argv)
{
    return AppHarness::exec<TestLanguage>(argc, argv, AppHarness::Parts());
}

#include "tst_language.moc"
