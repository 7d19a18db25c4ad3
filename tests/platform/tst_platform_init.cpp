/*
 * Checks that System's start-up reads the Windows version, decides whether elevation is needed and
 * binds the wlanapi functions, and that icons keep their pixels and leave no handles behind. The
 * executable plays two parts: main() runs the tests or, given the child switch, runChild().
 * incompleteLibrary() starts that child beside a chosen library folder and reads log lines and
 * counts from its output. The other start-up tests stay in this process: setWorld() must run
 * before System::init(), and cleanup() removes those settings after each row. One Logger serves
 * all tests.
 */
#include "base/Logger.h"
#include "platform/System.h"
#include "platform/SystemImpl.h"

#include <standin/handles.h>
#include <standin/machine.h>
#include <standin/synch.h>

#include <windows.h>

#include "tests/support/LogCapture.h"
#include "tests/support/TestMachine.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <cstdio>
#include <cstring>

namespace {

const char kChildSwitch[] = "--bind-child";
// These names also serve as row names and as endings of the "missing-" folders. A new function
// needs a folder, an entry in boundEntries() and new totals in place of 12 and 11.
const char *const kWlanFunctions[] = {
    "WlanOpenHandle", "WlanCloseHandle", "WlanEnumInterfaces", "WlanRegisterNotification",
    "WlanFreeMemory", "WlanQueryInterface", "WlanGetAvailableNetworkList", "WlanGetNetworkBssList",
    "WlanGetProfile", "WlanConnect", "WlanSetProfile", "WlanReasonCodeToString"};

// Index of the first line with this level and message, -1 when none.
int indexOf(const QStringList &lines, const QString &level, const QString &message)
{
    // The message has to be the whole end of the line after "] ", so "Windows 6.1" doesn't match
    // "Windows 6.10". The padding before SystemImpl is part of the match as well.
    for (int i = 0; i < lines.size(); ++i)
        if (lines.at(i).contains(QStringLiteral("[%1][          SystemImpl] ").arg(level))
            && lines.at(i).endsWith(QLatin1String("] ") + message))
            return i;
    return -1;
}

// Counts the pointers that aren't null: 12 for a complete library, 11 with one function missing, 0
// when nothing was bound.
int boundEntries(const WlanLib *lib)
{
    const void *entries[] = {
        reinterpret_cast<const void *>(lib->WlanOpenHandle),
        reinterpret_cast<const void *>(lib->WlanCloseHandle),
        reinterpret_cast<const void *>(lib->WlanEnumInterfaces),
        reinterpret_cast<const void *>(lib->WlanRegisterNotification),
        reinterpret_cast<const void *>(lib->WlanFreeMemory),
        reinterpret_cast<const void *>(lib->WlanQueryInterface),
        reinterpret_cast<const void *>(lib->WlanGetAvailableNetworkList),
        reinterpret_cast<const void *>(lib->WlanGetNetworkBssList),
        reinterpret_cast<const void *>(lib->WlanGetProfile),
        reinterpret_cast<const void *>(lib->WlanConnect),
        reinterpret_cast<const void *>(lib->WlanSetProfile),
        reinterpret_cast<const void *>(lib->WlanReasonCodeToString),
    };
    int n = 0;
    for (const void *e : entries)
        n += e ? 1 : 0;
    return n;
}

// Call it before System::init(). A versionError other than 0 makes the version query fail with
// that code; checkFails makes the membership test itself fail, whatever admin says.
void setWorld(int major, int minor, bool admin, bool checkFails, int versionError = 0)
{
    QVERIFY(standin::World::set(QStringLiteral("windows"),
                                QJsonObject{{QStringLiteral("major"), major},
                                            {QStringLiteral("minor"), minor},
                                            {QStringLiteral("build"), major >= 6 ? 7601 : 2600},
                                            {QStringLiteral("versionError"), versionError}}));
    QVERIFY(standin::World::set(QStringLiteral("user"),
                                QJsonObject{{QStringLiteral("admin"), admin},
                                            {QStringLiteral("membershipCheckFails"), checkFails}}));
}

// The binding as start-up does it, in a process started from a folder that
// the parent filled: prints its log lines, the bound entry count and how many
// of the names LoadLibraryW and GetProcAddress find.
int runChild(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Logger logger;
    // Set before init(), so that the start-up log lines go to standard output, where the parent
    // reads them.
    standin::setDebugSink([](const std::u16string &text) {
        const QByteArray utf8 = QString::fromStdU16String(text).toUtf8();
        std::fwrite(utf8.constData(), 1, size_t(utf8.size()), stdout);
    });
    System system(QStringLiteral("PlovaneInstance_4673"), nullptr);
    const bool ok = system.init();
    // The Win32 loader looks where the binding looks.
    int loaded = 0;
    // Counts the names once more through the loader alone, independent of the binding, so the
    // parent can require both numbers to be equal.
    if (HMODULE module = LoadLibraryW(u"wlanapi")) {
        for (const char *name : kWlanFunctions)
            loaded += GetProcAddress(module, name) ? 1 : 0;
        FreeLibrary(module);
    }
    // Printed after the log lines, because the parent looks for it at the end. It is also printed
    // when init() failed, which is how the parent learns that eleven functions stayed bound.
    std::printf("bound=%d loaded=%d\n", boundEntries(system.impl()->wlanLib()), loaded);
    std::fflush(stdout);
    standin::setDebugSink(nullptr);
    // The exit code carries the result of init() to the parent: 0 for success, 1 for failure.
    return ok ? 0 : 1;
}

} // namespace

class TestPlatformInit : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void elevationRule_data();
    void elevationRule();
    void versionQueryFails();
    void incompleteLibrary_data();
    void incompleteLibrary();
    void loadIcon();
    void iconBitmaps_data();
    void iconBitmaps();

private:
    // Created in initTestCase() and deleted in cleanupTestCase(), so it outlives each System that
    // the tests create.
    Logger *m_logger = nullptr;
};

void TestPlatformInit::initTestCase()
{
    m_logger = new Logger;
}

void TestPlatformInit::cleanupTestCase()
{
    delete m_logger;
}

// Qt Test calls this after every row, also after a failed one, so a scripted version or user
// doesn't leak into the next.
void TestPlatformInit::cleanup()
{
    standin::World::remove(QStringLiteral("windows"));
    standin::World::remove(QStringLiteral("user"));
}

// From major version 6 on, elevation is needed even for an administrator. Below that it depends on
// the user: 5.1 with a confirmed administrator needs none, but a failed check counts as no
// administrator and needs it.
void TestPlatformInit::elevationRule_data()
{
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<bool>("admin");
    QTest::addColumn<bool>("checkFails");
    QTest::addColumn<bool>("needsElevation");
    QTest::newRow("vista admin") << 6 << 0 << true << false << true;
    QTest::newRow("win7 admin") << 6 << 1 << true << false << true;
    QTest::newRow("win7 user") << 6 << 1 << false << false << true;
    QTest::newRow("xp admin") << 5 << 1 << true << false << false;
    QTest::newRow("xp user") << 5 << 1 << false << false << true;
    QTest::newRow("xp admin, check fails") << 5 << 1 << true << true << true;
}

void TestPlatformInit::elevationRule()
{
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(bool, admin);
    QFETCH(bool, checkFails);
    QFETCH(bool, needsElevation);
    setWorld(major, minor, admin, checkFails);
    // Taken before System exists and compared while it is still alive, so init() must have closed
    // every handle it opened for the membership test.
    const int handles = standin::liveHandleCount();
    LogCapture log;
    System system(QStringLiteral("PlovaneInstance_4673"), nullptr);
    // Before init() the answer is false, whatever the world says.
    QVERIFY(!system.needsElevation());
    QVERIFY(system.init());
    QCOMPARE(system.needsElevation(), needsElevation);
    QCOMPARE(system.impl()->osVersion().dwMajorVersion, DWORD(major));
    QCOMPARE(system.impl()->isVistaOrLater(), major >= 6);
    const QStringList lines = log.lines();
    QCOMPARE(indexOf(lines, QStringLiteral("INF"), QStringLiteral("Windows %1.%2").arg(major).arg(minor)), 0);
    QCOMPARE(indexOf(lines, QStringLiteral("INF"), QStringLiteral("Elevation UI needed")),
             needsElevation ? 1 : -1);
    // Together with the two positions above, this rules out any other log line.
    QCOMPARE(lines.size(), needsElevation ? 2 : 1);
    QCOMPARE(standin::liveHandleCount(), handles);
}

// A failed version query ends init() at its first step: one error line, no decision on elevation
// and no function bound.
void TestPlatformInit::versionQueryFails()
{
    setWorld(6, 1, true, false, 1150);
    LogCapture log;
    System system(QStringLiteral("PlovaneInstance_4673"), nullptr);
    QVERIFY(!system.init());
    QCOMPARE(log.lines().size(), 1);
    QCOMPARE(indexOf(log.lines(), QStringLiteral("ERR"), QStringLiteral("GetVersionEx failed! [err=1150]")), 0);
    QVERIFY(!system.needsElevation());
    QCOMPARE(boundEntries(system.impl()->wlanLib()), 0);
}

void TestPlatformInit::incompleteLibrary_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("bound");
    // Names the folder that holds "none" and one "missing-" folder per function. If it isn't set,
    // the folder check in incompleteLibrary() is there to fail with the path.
    const QString variants = qEnvironmentVariable("ZAVMO_WLAN_VARIANTS");
    QTest::newRow("complete library") << TestMachine::binDir() << true << 12;
    QTest::newRow("no library") << variants + QStringLiteral("/none") << false << 0;
    // Eleven bound: every name is resolved, also after the first one failed.
    for (const char *fn : kWlanFunctions)
        QTest::newRow(fn) << variants + QStringLiteral("/missing-") + QLatin1String(fn) << false << 11;
}

// Compares the child's exit code, its final count line and the order of its log lines with the
// row. A separate process is needed because the library is looked up beside the running program.
void TestPlatformInit::incompleteLibrary()
{
    QFETCH(QString, folder);
    QFETCH(bool, ok);
    QFETCH(int, bound);
    QVERIFY2(QDir(folder).exists(), qPrintable(folder));
    // The child runs from a folder that holds this library, as the program
    // runs beside its own.
    const QString program = TestMachine::programBeside(QCoreApplication::applicationFilePath(), folder);
    QVERIFY(!program.isEmpty());
    QProcess child;
    child.setProcessEnvironment(TestMachine::environment());
    // The switch makes main() run the binding instead of the tests; without it the child would
    // start the whole test run again.
    child.start(program, {QString::fromLatin1(kChildSwitch)});
    QVERIFY(child.waitForFinished(60000));
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QVERIFY2(child.exitCode() == (ok ? 0 : 1), qPrintable(out + child.readAllStandardError()));
    // The log lines end in CR LF but the count line only in LF, so the split leaves that line
    // whole as the last element and trimmed() removes its line end.
    const QStringList lines = out.split(QStringLiteral("\r\n"));
    // arg() replaces both places marked %1, so the binding and the loader must agree on the
    // number.
    QVERIFY2(lines.last().trimmed() == QStringLiteral("bound=%1 loaded=%1").arg(bound), qPrintable(out));
    // Version and elevation are logged first; the failure comes last.
    const int version = indexOf(lines, QStringLiteral("INF"), QStringLiteral("Windows 6.1"));
    const int elevation = indexOf(lines, QStringLiteral("INF"), QStringLiteral("Elevation UI needed"));
    const int failed = indexOf(lines, QStringLiteral("ERR"), QStringLiteral("WlanLib::init failed!"));
    QCOMPARE(version, 0);
    QCOMPARE(elevation, 1);
    QCOMPARE(failed, ok ? -1 : 2);
}

void TestPlatformInit::loadIcon()
{
    System system(QStringLiteral("PlovaneInstance_4673"), nullptr);
    // Counted after System is built, so only what loading icons leaves behind can change the
    // number.
    const int handles = standin::liveHandleCount();
    // Width and height 0 ask for the resource's own size, here 16 by 16; other values scale it, as
    // the 32 by 24 case shows.
    const QIcon own = system.loadIcon(7, 0, 0);
    QVERIFY(!own.isNull());
    QCOMPARE(own.availableSizes(), QList<QSize>{QSize(16, 16)});
    const QIcon scaled = system.loadIcon(7, 32, 24);
    QCOMPARE(scaled.availableSizes(), QList<QSize>{QSize(32, 24)});
    QVERIFY(system.loadIcon(999, 0, 0).isNull());
    // 7 + 0x10000 is 65543, whose low 16 bits are 7 again, so the same icon is found.
    QVERIFY(!system.loadIcon(7 + 0x10000, 0, 0).isNull()); // only the low 16 bits name it

    // Every pixel as the resource holds it: the rows' order, the channels and
    // partial alpha.
    const QImage resource(QStringLiteral(":/images/icon8.png"));
    QCOMPARE(resource.size(), QSize(5, 3));
    const QIcon drawn = system.loadIcon(8, 0, 0);
    QCOMPARE(drawn.availableSizes(), QList<QSize>{resource.size()});
    // Both sides are brought to one premultiplied format, because otherwise equal pixels could
    // differ just in how alpha is stored.
    QCOMPARE(drawn.pixmap(resource.size()).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
             resource.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    QCOMPARE(standin::liveHandleCount(), handles); // every handle and bitmap destroyed
}

// The machine's side of the conversion: the icon's bitmaps as a program
// reads them, in either row order, and the mask.
void TestPlatformInit::iconBitmaps_data()
{
    QTest::addColumn<bool>("mask");
    QTest::addColumn<bool>("topDown");
    QTest::newRow("colour, top-down") << false << true;
    QTest::newRow("colour, bottom-up") << false << false;
    QTest::newRow("mask, top-down") << true << true;
}

void TestPlatformInit::iconBitmaps()
{
    QFETCH(bool, mask);
    QFETCH(bool, topDown);
    const QImage resource = QImage(QStringLiteral(":/images/icon8.png")).convertToFormat(QImage::Format_ARGB32);
    const int handles = standin::liveHandleCount();
    // Size 0 by 0 without LR_DEFAULTSIZE loads the resource at its real size, which the size check
    // below relies on.
    HICON icon = static_cast<HICON>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(8), IMAGE_ICON, 0, 0, LR_DEFAULTCOLOR));
    QVERIFY(icon);
    ICONINFO info = {};
    // GetIconInfo() creates both bitmaps for the caller, so each must be deleted below, also the
    // one this row doesn't look at.
    QVERIFY(GetIconInfo(icon, &info));
    HBITMAP bitmap = mask ? info.hbmMask : info.hbmColor;
    BITMAP b = {};
    QCOMPARE(GetObjectW(bitmap, sizeof(b), &b), int(sizeof(b)));
    QCOMPARE(QSize(b.bmWidth, b.bmHeight), resource.size());
    QCOMPARE(int(b.bmBitsPixel), mask ? 1 : 32);

    BITMAPINFO format = {};
    format.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    format.bmiHeader.biWidth = b.bmWidth;
    // A negative height asks for rows from the top down, a positive one from the bottom up.
    format.bmiHeader.biHeight = topDown ? -b.bmHeight : b.bmHeight;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    // At 32 bits per pixel the rows need no padding: 5 by 3 pixels take 60 bytes. The mask is read
    // in this format too, although it is stored with one bit per pixel.
    QByteArray bits(b.bmWidth * b.bmHeight * 4, '\0');
    HDC dc = GetDC(nullptr);
    // The return value is the number of rows copied, so it must equal the height.
    QCOMPARE(GetDIBits(dc, bitmap, 0, UINT(b.bmHeight), bits.data(), &format, DIB_RGB_COLORS), int(b.bmHeight));
    // Another size is not handed out.
    format.bmiHeader.biWidth = b.bmWidth + 1;
    // The loop below checks the pixels after this refused call, so bits must still hold what the
    // first call wrote.
    QCOMPARE(GetDIBits(dc, bitmap, 0, UINT(b.bmHeight), bits.data(), &format, DIB_RGB_COLORS), 0);
    QCOMPARE(ReleaseDC(nullptr, dc), 1);

    for (int y = 0; y < resource.height(); ++y) {
        // Finds the row in the buffer: with height 3 and bottom-up order, y = 0 is row 2.
        const int row = topDown ? y : resource.height() - 1 - y;
        for (int x = 0; x < resource.width(); ++x) {
            const QRgb want = resource.pixel(x, y);
            // Four bytes per pixel: row 2, x = 1 in an image 5 wide starts at (2 * 5 + 1) * 4 =
            // 44.
            const auto *p = reinterpret_cast<const uchar *>(bits.constData()) + (row * resource.width() + x) * 4;
            // Blue, green, red, alpha; the mask is white where the icon is transparent.
            const QList<int> got{p[0], p[1], p[2], p[3]};
            const int m = qAlpha(want) == 0 ? 255 : 0;
            const QList<int> expected = mask ? QList<int>{m, m, m, 0}
                                             : QList<int>{qBlue(want), qGreen(want), qRed(want), qAlpha(want)};
            QCOMPARE(got, expected);
        }
    }
    QVERIFY(DeleteObject(info.hbmColor));
    QVERIFY(DeleteObject(info.hbmMask));
    QVERIFY(!DeleteObject(info.hbmMask)); // once only
    QVERIFY(DestroyIcon(icon));
    QCOMPARE(standin::liveHandleCount(), handles);
}

int main(int argc, char **argv)
{
    // Decided before the QApplication is built, because runChild() makes its own QCoreApplication
    // and a process can have only one.
    if (argc > 1 && std::strcmp(argv[1], kChildSwitch) == 0)
        return runChild(argc, argv);
    QApplication app(argc, argv);
    TestPlatformInit test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_platform_init.moc"
