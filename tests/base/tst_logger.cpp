/*
 * Checks how log lines are formatted, escaped and delivered to a file and to the debugger output.
 * A LogTag has an effect only while a Logger exists, so the tests that read the file put the
 * Logger in an inner block and look at the file after it has been destroyed. DebugCapture records
 * the debugger side, while crlfLines() and kLine take the written file apart again. The format and
 * escape tests call formatLine() directly with a fixed time and fixed ids, which makes the
 * expected text exact.
 */
#include "base/Logger.h"
#include "base/LoggerImpl.h"
#include "base/RawText.h"

#include <standin/machine.h>

#include "tests/support/LogCapture.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <thread>
#include <vector>

namespace {

// Everything OutputDebugStringW receives, from any thread, as it came.
class DebugCapture : public LogCapture
{
public:
    DebugCapture() : LogCapture(LogCapture::raw()) {}
};

// A file that is missing or cannot be opened reads like an empty one. crlfLines() reports both as
// not ok.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The file's lines without their CR LF; a line without CR LF fails the test.
QList<QByteArray> crlfLines(const QByteArray &bytes, bool *ok)
{
    // Text that ends in LF leaves an empty last element, which takeLast() removes: "a\r\nb\r\n"
    // splits into "a\r", "b\r" and "". Anything else in last place is an unfinished line and
    // clears ok.
    QList<QByteArray> lines = bytes.split('\n');
    *ok = !bytes.isEmpty() && lines.takeLast().isEmpty();
    for (QByteArray &l : lines) {
        *ok = *ok && l.endsWith('\r');
        // The last byte goes even when it is not a CR, so callers must check ok before they use
        // the lines.
        l.chop(1);
    }
    return lines;
}

// The groups are process id, thread id, level, tag and message. The tag field is exactly 20
// characters wide, while the ids may have blanks in front and any number of digits.
const QRegularExpression kLine(QStringLiteral(
    R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\[ *(\d+)\]\[ *(\d+)\]\[(DBG|INF|WRN|ERR)\]\[(.{20})\] (.*)$)"));

} // namespace

class TestLogger : public QObject
{
    Q_OBJECT
private slots:
    void lineFormat_data();
    void lineFormat();
    void outsideTextStaysOneLine_data();
    void outsideTextStaysOneLine();
    void fileAndDebuggerOutput();
    void concurrentWritersKeepWholeLines();
    void noLoggerNoEffect();
    void unopenablePathStillReachesDebugger();

private:
    // The files outlive the Logger that wrote them and a Logger appends, so a test removes its
    // file before it starts.
    QString logPath(const QString &name) const
    {
        return standin::tempPath() + QLatin1Char('/') + name;
    }
};

void TestLogger::lineFormat_data()
{
    QTest::addColumn<QString>("tag");
    QTest::addColumn<quint32>("pid");
    QTest::addColumn<quint32>("tid");
    // 0 to 3 stand for DBG, INF, WRN and ERR in the expected lines.
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("expected");
    const QString ts = QStringLiteral("2013-05-06T07:08:09");
    // Blanks go in front: the tag is filled up to 20 characters and an id to 4, so 56 becomes "[
    // 56]".
    QTest::newRow("short tag right-aligned")
        << "App" << 1234u << 56u << 0 << "version: 1.0.169.16"
        << ts + "[1234][  56][DBG][                 App] version: 1.0.169.16";
    QTest::newRow("tag of 20 whole")
        << "ABCDEFGHIJKLMNOPQRST" << 1u << 2u << 1 << "x"
        << ts + "[   1][   2][INF][ABCDEFGHIJKLMNOPQRST] x";
    // The first five characters, 01234, are dropped, so the end of a long tag stays readable.
    QTest::newRow("tag of 25 keeps last 20")
        << "0123456789ABCDEFGHIJKLMNO" << 7u << 8u << 2 << "x"
        << ts + "[   7][   8][WRN][56789ABCDEFGHIJKLMNO] x";
    // Four is only the least width of an id: 4194303 takes seven places and is not cut.
    QTest::newRow("wide ids written whole")
        << "Bean" << 12345u << 4194303u << 3 << "err"
        << ts + "[12345][4194303][ERR][                Bean] err";
    // The message looks like a QString::arg() pattern. If the line were built by chained arg()
    // calls, later values would be put into these markers.
    QTest::newRow("placeholders in message stay")
        << "SoapCore" << 10u << 20u << 0 << "%1 %2 %5 %6 100%"
        << ts + "[  10][  20][DBG][            SoapCore] %1 %2 %5 %6 100%";
    QTest::newRow("placeholder in tag stays")
        << "%4" << 10u << 20u << 0 << "m"
        << ts + "[  10][  20][DBG][                  %4] m";
    QTest::newRow("empty message")
        << "Pages" << 10u << 20u << 0 << ""
        << ts + "[  10][  20][DBG][               Pages] ";
    QTest::newRow("chinese message")
        << "App" << 10u << 20u << 0 << QStringLiteral("发现新版本 %1")
        << ts + QStringLiteral("[  10][  20][DBG][                 App] 发现新版本 %1");
}

void TestLogger::lineFormat()
{
    QFETCH(QString, tag);
    QFETCH(quint32, pid);
    QFETCH(quint32, tid);
    QFETCH(int, level);
    QFETCH(QString, message);
    QTEST(LoggerImpl::formatLine(QStringLiteral("2013-05-06T07:08:09"), pid, tid, level, tag, message),
          "expected");
}

// Router texts (WiFi name, model, MAC) as a hostile router may send them.
void TestLogger::outsideTextStaysOneLine_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "tamrix0042" << "tamrix0042";
    // The CR and LF turn into visible backslash escapes, so the text that imitates a second entry
    // stays inside the first.
    QTest::newRow("CR LF forging a line")
        << "x\r\n2013-05-06T07:08:09[   1][   2][ERR][App] fake"
        << "x\\r\\n2013-05-06T07:08:09[   1][   2][ERR][App] fake";
    // The length of 12 is given because the text holds a NUL, at which a length search would stop
    // after the first character.
    QTest::newRow("NUL ESC TAB DEL") << QString::fromUtf16(u"a\0b\x1b[31mc\td\x7f", 12)
                                     << "a\\x00b\\x1b[31mc\\td\\x7f";
    // Doubling keeps a backslash followed by n in the input apart from an escaped line feed.
    QTest::newRow("backslash doubled") << "a\\nb" << "a\\\\nb";
    QTest::newRow("unicode separators and C1")
        << QString::fromUtf16(u"a\u2028b\u2029c\u0085d\u009be")
        << "a\\u2028b\\u2029c\\u0085d\\u009be";
    QTest::newRow("markup, XML specials, RTL mark kept")
        << QString::fromUtf16(u"<b>&'\"\u202Egnp.exe") << QString::fromUtf16(u"<b>&'\"\u202Egnp.exe");
    QTest::newRow("chinese kept") << QStringLiteral("路由器") << QStringLiteral("路由器");
    // F0 9F 98 80 is valid UTF-8 and stays an emoji, while FF and C0 each become an escape of
    // their own.
    QTest::newRow("bytes not UTF-8, beside an emoji")
        << RawText::decode("a\xFF\xC0\xF0\x9F\x98\x80") << QString::fromUtf8("a\\xff\\xc0\xF0\x9F\x98\x80");
}

void TestLogger::outsideTextStaysOneLine()
{
    QFETCH(QString, text);
    const QString safe = logSafe(text);
    QTEST(safe, "expected");
    // The escaped text is also checked inside a finished line, which may hold no control character
    // below 0x20, no DEL and no Unicode line or paragraph separator.
    const QString line = LoggerImpl::formatLine(QStringLiteral("2013-05-06T07:08:09"), 1, 2, 0,
                                                QStringLiteral("Pages"), QStringLiteral("ssid %1").arg(safe));
    for (const QChar ch : line)
        QVERIFY2(ch.unicode() >= 0x20 && ch.unicode() != 0x7f && ch != QChar::LineSeparator
                     && ch != QChar::ParagraphSeparator,
                 qPrintable(QString::number(ch.unicode(), 16)));
}

void TestLogger::fileAndDebuggerOutput()
{
    const QString path = logPath(QStringLiteral("output.log"));
    QFile::remove(path);
    const LogTag tag("App");
    const QString chinese = QStringLiteral("请稍候... 密码");
    // Created before the first Logger, so that it receives the lines of both runs.
    DebugCapture capture;
    {
        Logger logger;
        logger.open(path);
        tag.debug(QStringLiteral("first"));
    }
    {
        // A later run appends; nothing is truncated.
        Logger logger;
        logger.open(path);
        tag.info(chinese);
    }
    bool ok = false;
    const QList<QByteArray> lines = crlfLines(readFile(path), &ok);
    QVERIFY(ok);
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines.at(0).endsWith("] first"));
    QVERIFY(lines.at(1).endsWith("] " + chinese.toUtf8()));
    for (const QByteArray &l : lines) {
        const QRegularExpressionMatch m = kLine.match(QString::fromUtf8(l));
        QVERIFY2(m.hasMatch(), l.constData());
        // Both runs log from this process and this thread, so the ids in the file must equal the
        // current ones.
        QCOMPARE(m.captured(1).toUInt(), GetCurrentProcessId());
        QCOMPARE(m.captured(2).toUInt(), GetCurrentThreadId());
        QCOMPARE(m.captured(4), QStringLiteral("                 App"));
    }
    // The debugger receives the same line, also with CR LF.
    const QStringList debug = capture.lines();
    QCOMPARE(debug.size(), 2);
    // The lines read from the file have lost their CR LF, so it is added again for the comparison.
    QCOMPARE(debug.at(1), QString::fromUtf8(lines.at(1)) + QStringLiteral("\r\n"));
}

void TestLogger::concurrentWritersKeepWholeLines()
{
    const QString path = logPath(QStringLiteral("threads.log"));
    QFile::remove(path);
    constexpr int kThreads = 8;
    constexpr int kLines = 250;
    const LogTag tag("SystemImpl");
    {
        Logger logger;
        logger.open(path);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&tag, t] {
                // Long lines make a torn write likely if lines were split.
                const QString pad(300, QLatin1Char('x'));
                for (int i = 0; i < kLines; ++i)
                    tag.debug(QStringLiteral("t%1 n%2 %3").arg(t).arg(i).arg(pad));
            });
        // The threads are joined inside the block, so the Logger and the tag outlive every write.
        for (std::thread &th : threads)
            th.join();
    }
    bool ok = false;
    const QList<QByteArray> lines = crlfLines(readFile(path), &ok);
    QVERIFY(ok);
    QCOMPARE(lines.size(), kThreads * kLines);
    // The exact count of 300 also exposes a message that lost characters or took in some of
    // another line.
    const QRegularExpression message(QStringLiteral("^t(\\d+) n(\\d+) x{300}$"));
    QSet<QString> seen;
    QSet<QString> threadIds;
    for (const QByteArray &raw : lines) {
        const QRegularExpressionMatch m = kLine.match(QString::fromUtf8(raw));
        QVERIFY2(m.hasMatch(), raw.constData());
        const QRegularExpressionMatch mm = message.match(m.captured(5));
        QVERIFY2(mm.hasMatch(), raw.constData());
        seen.insert(mm.captured(1) + QLatin1Char(':') + mm.captured(2));
        threadIds.insert(m.captured(2));
    }
    // With 2000 lines in the file, 2000 different pairs mean that none was lost or written twice.
    QCOMPARE(seen.size(), kThreads * kLines);
    // Eight writers must show up as eight ids, so a line has to carry the id of the calling
    // thread, not of the one that opened the log.
    QCOMPARE(threadIds.size(), kThreads);
}

void TestLogger::noLoggerNoEffect()
{
    const QString path = logPath(QStringLiteral("none.log"));
    QFile::remove(path);
    const LogTag tag("App");
    DebugCapture capture;
    {
        Logger logger;
        // The path is opened once, so that a later write through a leftover file handle would show
        // up in the file.
        logger.open(path);
    }
    // The tag outlives the Logger. Its call must find none and reach neither the debugger nor the
    // file.
    tag.error(QStringLiteral("after the logger is gone"));
    QVERIFY(capture.lines().isEmpty());
    QCOMPARE(readFile(path), QByteArray());
}

void TestLogger::unopenablePathStillReachesDebugger()
{
    const LogTag tag("App");
    DebugCapture capture;
    Logger logger;
    // The folder does not exist and open() must not create it. The lines then go to the debugger
    // alone, still complete with CR LF.
    logger.open(standin::tempPath() + QStringLiteral("/no/such/folder/zavmo.log"));
    tag.warning(QStringLiteral("one"));
    tag.debug(QStringLiteral("two"));
    const QStringList debug = capture.lines();
    QCOMPARE(debug.size(), 2);
    QVERIFY(debug.at(0).endsWith(QStringLiteral("[WRN][                 App] one\r\n")));
    QVERIFY(debug.at(1).endsWith(QStringLiteral("[DBG][                 App] two\r\n")));
    QVERIFY(!QFile::exists(standin::tempPath() + QStringLiteral("/no/such/folder/zavmo.log")));
}

QTEST_GUILESS_MAIN(TestLogger)
#include "tst_logger.moc"
