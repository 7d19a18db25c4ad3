/*
 * Checks how the application's settings travel between memory and the INI file, together with the
 * passphrase rules and the WiFi name state. A typical test sets values in memory or through
 * setConfig(), saves with syncSettings(true), overwrites the memory, loads with
 * syncSettings(false) and compares. The file itself is inspected as raw bytes or through a second
 * QSettings. The application object is shared by all tests, so init() empties the store and
 * reloads the defaults before each data row; state that is not a setting, such as the WiFi name,
 * carries over.
 */
#include "app/Plovane.h"
#include "app/PlovaneSettings.h"
#include "tests/support/AppHarness.h"

#include "base/RawText.h"

#include <standin/machine.h>

#include <QFile>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

namespace {

Plovane *app()
{
    return Plovane::instance();
}

// The file as the event loop would leave it.
QByteArray fileBytes()
{
    // QSettings holds changes back until it syncs; without this the bytes read could be older than
    // the last setValue(). A file that cannot be opened gives an empty array.
    app()->settings()->sync();
    QFile f(AppHarness::settingsFilePath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The raw text stored under a key, read by a second reader of the file.
QString storedValue(const char *key)
{
    app()->settings()->sync();
    // A missing key and an empty value both come back as an empty text.
    return QSettings(AppHarness::settingsFilePath(), QSettings::IniFormat).value(QLatin1String(key)).toString();
}

// A router's text as a second reader of the file finds it: plain text, or
// exact bytes where plain text would lose them.
QString routerText(const QSettings &file, const char *key)
{
    // QSettings keeps the type of a byte array in an INI file, so the type read back tells which
    // of the two forms was stored.
    const QVariant v = file.value(QLatin1String(key));
    return v.typeId() == QMetaType::QByteArray ? RawText::decode(v.toByteArray()) : v.toString();
}

// Changes the store behind the application's back. The values it holds in memory stay as they were
// until syncSettings(false) loads them.
void writeStored(const char *key, const QVariant &value)
{
    app()->settings()->setValue(QLatin1String(key), value);
    app()->settings()->sync();
}

} // namespace

class TestSettings : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void fileAndDefaults();
    void userSettingsRoundTrip();
    void routerTextsSurviveARestart_data();
    void routerTextsSurviveARestart();
    void passphraseNeverInClear_data();
    void passphraseNeverInClear();
    void scrambledValueLoadsAndIsSavedProtected();
    void garbageDoesNotCrash_data();
    void garbageDoesNotCrash();
    void scrambleRoundTrip_data();
    void scrambleRoundTrip();
    void setConfigWrites_data();
    void setConfigWrites();
    void configNames_data();
    void configNames();
    void autoUpdateTimer();
    void readOnlySettings_data();
    void readOnlySettings();
    void validWifiPassword_data();
    void validWifiPassword();
    void wifiState();
    void generatedNames();
};

void TestSettings::init()
{
    // Order matters here: the store is emptied, the hosts are set and written, and only then does
    // the application load, so that its memory holds the defaults and not the values of the
    // previous row.
    app()->settings()->clear();
    // Every host on a closed loopback port: an update check that a setting
    // starts must not look up the built-in host.
    for (const char *key : {SettingKeys::UpdateHost, SettingKeys::RouterHostName, SettingKeys::InternetCheckHost})
        app()->settings()->setValue(QLatin1String(key), QStringLiteral("127.0.0.1:9"));
    app()->settings()->sync();
    app()->syncSettings(false);
    // An earlier row may have left the timer running, and autoUpdateTimer() needs it stopped at
    // the start although the setting itself is on by default.
    AppHarness::updateTimer().stop();
}

void TestSettings::fileAndDefaults()
{
    QCOMPARE(AppHarness::settingsFilePath(), standin::root() + QStringLiteral("/Users/Public/TamrixConfig.ini"));
    QCOMPARE(app()->settings()->fileName(), AppHarness::settingsFilePath());
    QCOMPARE(app()->settings()->format(), QSettings::IniFormat);
    // A missing file reads as the defaults.
    QFile::remove(AppHarness::settingsFilePath());
    // QSettings still holds the values it read before; sync() makes it notice that the file is
    // gone, so the load that follows finds no keys.
    app()->settings()->sync();
    app()->syncSettings(false);
    QCOMPARE(AppHarness::minimizeOnClose(), true);
    QCOMPARE(AppHarness::autoStart(), false);
    QCOMPARE(AppHarness::autoUpdate(), true);
    QCOMPARE(AppHarness::enablePopup(), false);
    QVERIFY(AppHarness::wlanProfileName().isEmpty());
    QVERIFY(AppHarness::routerMac().isEmpty());
    QVERIFY(app()->wifiPassword().isEmpty());
}

void TestSettings::userSettingsRoundTrip()
{
    Plovane *a = app();
    // Each switch is set to the opposite of its default, so a load that wrongly fell back to the
    // defaults could not pass.
    AppHarness::minimizeOnClose() = false;
    AppHarness::wlanProfileName() = QStringLiteral("tamrix0042");
    AppHarness::routerMac() = QStringLiteral("A0B1C2D3E4F5");
    AppHarness::autoStart() = true;
    AppHarness::autoUpdate() = false;
    AppHarness::enablePopup() = true;
    a->setWifiPassword(QStringLiteral("horse battery"));
    a->syncSettings(true);
    // The keys in the group "Config", in the order of the table.
    const QByteArray text = fileBytes();
    const QStringList keys = {"MinimizeOnClose", "WlanProfileName", "RouterMac", "AutoStart",
                              "AutoUpdate",      "EnablePopup",     "WifiPassword"};
    QVERIFY(text.startsWith("[Config]"));
    // The line feed before and the equals sign after make this match a whole key at the start of a
    // line, with either style of line ending. Only presence is checked, not the order.
    for (const QString &k : keys)
        QVERIFY2(text.contains('\n' + k.toLatin1() + '='), qPrintable(k));

    // Everything in memory is changed again before loading, so that the values compared below can
    // only have come from the file.
    AppHarness::minimizeOnClose() = true;
    AppHarness::wlanProfileName().clear();
    AppHarness::routerMac().clear();
    AppHarness::autoStart() = false;
    AppHarness::autoUpdate() = true;
    AppHarness::enablePopup() = false;
    a->setWifiPassword(QString());
    a->syncSettings(false);
    QCOMPARE(AppHarness::minimizeOnClose(), false);
    QCOMPARE(AppHarness::wlanProfileName(), QStringLiteral("tamrix0042"));
    QCOMPARE(AppHarness::routerMac(), QStringLiteral("A0B1C2D3E4F5"));
    QCOMPARE(AppHarness::autoStart(), true);
    QCOMPARE(AppHarness::autoUpdate(), false);
    QCOMPARE(AppHarness::enablePopup(), true);
    QCOMPARE(a->wifiPassword(), QStringLiteral("horse battery"));
}

// The profile name is the router's WiFi name; the MAC is the router's text.
void TestSettings::routerTextsSurviveARestart_data()
{
    QTest::addColumn<QString>("text");
    // Written without escaping, this text would open a section of its own and add two keys,
    // switching AutoStart off and replacing the MAC.
    QTest::newRow("line break forging keys") << "x\r\n[Config]\r\nAutoStart=false\nRouterMac=EVIL";
    // The length is given because the text contains a NUL, at which a search for the end would
    // stop: a, NUL, b, ESC and the three characters [0m make 7.
    QTest::newRow("NUL and ESC") << QString::fromUtf16(u"a\0b\x1b[0m", 7);
    QTest::newRow("INI specials") << " =;#\"quoted\" \\back\\slash, comma ";
    QTest::newRow("markup and XML specials") << "<b>&amp;</b>'\"";
    QTest::newRow("right-to-left marks") << QString::fromUtf16(u"\u202Eabc\u200F\u05D0");
    QTest::newRow("chinese") << QStringLiteral("路由器%1");
    QTest::newRow("bytes not UTF-8")
        << RawText::decode(QByteArray::fromHex("FFFEC0AF80818283848586878889FA8B8C8D8E8F909192939495969798999A9B"));
}

void TestSettings::routerTextsSurviveARestart()
{
    QFETCH(QString, text);
    Plovane *a = app();
    // On in memory, so that the write below stores true; a line break that got through as a new
    // line could turn it to false.
    AppHarness::autoStart() = true;
    // Setting the profile name alone does not write the file, as setConfigWrites() shows. The call
    // for RouterMac after it does, and saves both, so the two must stay in this order.
    a->setConfig(QStringLiteral("WlanProfileName"), text);
    a->setConfig(QStringLiteral("RouterMac"), text + QStringLiteral("-mac"));

    // A new process reads the file afresh.
    a->settings()->sync();
    QSettings restarted(AppHarness::settingsFilePath(), QSettings::IniFormat);
    QCOMPARE(routerText(restarted, "Config/WlanProfileName"), text);
    QCOMPARE(routerText(restarted, "Config/RouterMac"), text + QStringLiteral("-mac"));
    // Only what plain text cannot keep is stored in another form.
    QCOMPARE(restarted.value(QStringLiteral("Config/WlanProfileName")).typeId() == QMetaType::QByteArray,
             RawText::hasRawBytes(text));
    // The neighbouring key has kept its value and no second group has appeared, so nothing in the
    // text was taken for INI syntax.
    QCOMPARE(restarted.value(QStringLiteral("Config/AutoStart")).toBool(), true);
    QCOMPARE(restarted.childGroups(), QStringList{QStringLiteral("Config")});
    // Besides the second reader, the application's own load must give the texts back, so its
    // copies are emptied first.
    AppHarness::wlanProfileName().clear();
    AppHarness::routerMac().clear();
    a->syncSettings(false);
    QCOMPARE(AppHarness::wlanProfileName(), text);
    QCOMPARE(AppHarness::routerMac(), text + QStringLiteral("-mac"));
    QCOMPARE(AppHarness::autoStart(), true);
}

void TestSettings::passphraseNeverInClear_data()
{
    QTest::addColumn<QString>("passphrase");
    QTest::newRow("ascii") << QStringLiteral("correct horse battery");
    QTest::newRow("chinese") << QStringLiteral("我的无线密码2013");
    // The equals signs and trailing blanks have a meaning or are easily lost in an INI file; they
    // must survive the round trip.
    QTest::newRow("with = and spaces") << QStringLiteral("a=b c==d  ");
    QTest::newRow("64 hex") << QString(64, QLatin1Char('a'));
}

void TestSettings::passphraseNeverInClear()
{
    QFETCH(QString, passphrase);
    app()->setWifiPassword(passphrase);
    app()->syncSettings(true);
    const QByteArray file = fileBytes();
    const QByteArray utf8 = passphrase.toUtf8();
    // The passphrase must not appear as plain UTF-8, as Base64 with or without its padding, or in
    // the form that scramblePassword() gives, since that function can also undo it.
    QVERIFY(!file.contains(utf8));
    QVERIFY(!file.contains(utf8.toBase64()));
    QVERIFY(!file.contains(utf8.toBase64(QByteArray::OmitTrailingEquals)));
    QVERIFY(!file.contains(scramblePassword(passphrase, true).toLatin1()));
    const QString stored = storedValue(SettingKeys::WifiPassword);
    QVERIFY(!stored.isEmpty());
    // By default Qt skips characters that are not Base64; with this option a single one makes the
    // decoding fail, so success proves the whole text well formed.
    const auto decoded = QByteArray::fromBase64Encoding(stored.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    QVERIFY(decoded); // standard Base64 text
    // Encoding alone would hide the text from the search above, so the decoded bytes are searched
    // as well.
    QVERIFY(!(*decoded).contains(utf8));

    // Emptied first, so that the passphrase compared can only come from the file.
    app()->setWifiPassword(QString());
    app()->syncSettings(false);
    QCOMPARE(app()->wifiPassword(), passphrase);

    // An empty passphrase is stored as an empty text.
    app()->syncSettings(true);
    // The file holds a passphrase at this point, so the save must replace it with an empty text
    // and not leave the old value standing.
    app()->setWifiPassword(QString());
    app()->syncSettings(true);
    QCOMPARE(storedValue(SettingKeys::WifiPassword), QString());
}

void TestSettings::scrambledValueLoadsAndIsSavedProtected()
{
    const QString passphrase = QStringLiteral("old 密码 form");
    // Stands in the file as a scrambled value would; loading has to recognise it and give the
    // plain passphrase.
    const QString legacy = scramblePassword(passphrase, true);
    writeStored(SettingKeys::WifiPassword, legacy);
    app()->syncSettings(false);
    QCOMPARE(app()->wifiPassword(), passphrase);

    // Saving changes the form: the stored text differs from the scrambled one and
    // scramblePassword() no longer recovers the passphrase from it, while passphraseFromStored()
    // does.
    app()->syncSettings(true);
    const QString stored = storedValue(SettingKeys::WifiPassword);
    QVERIFY(stored != legacy);
    QVERIFY(scramblePassword(stored, false) != passphrase);
    QCOMPARE(passphraseFromStored(stored), passphrase);
}

void TestSettings::garbageDoesNotCrash_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::newRow("not base64") << QVariant(QStringLiteral("!!! not base64 at all ###"));
    QTest::newRow("lone padding") << QVariant(QStringLiteral("="));
    QTest::newRow("blob header only") << QVariant(QString::fromLatin1(QByteArray("ZDPB\x01\x01").toBase64()));
    QTest::newRow("long noise") << QVariant(QString(100000, QLatin1Char('z')));
    // A list of two entries has no single text, so QVariant::toString() gives an empty one for it.
    QTest::newRow("list") << QVariant(QStringList{QStringLiteral("a"), QStringLiteral("b")});
    QTest::newRow("invalid utf-8") << QVariant(QString::fromLatin1(QByteArray("\xff\xfe\xc3").toBase64()));
}

void TestSettings::garbageDoesNotCrash()
{
    QFETCH(QVariant, value);
    writeStored(SettingKeys::WifiPassword, value);
    // A valid value beside the bad one shows that loading the other settings is not disturbed.
    writeStored(SettingKeys::RouterMac, QStringLiteral("A0B1C2D3E4F5"));
    app()->syncSettings(false);
    QCOMPARE(AppHarness::routerMac(), QStringLiteral("A0B1C2D3E4F5"));
    // Whatever the value decodes to, the next save stores it protected.
    const QString loaded = app()->wifiPassword();
    // No particular result is expected for the bad value. What counts is that the text it was
    // loaded as survives a save and comes back unchanged.
    app()->syncSettings(true);
    QCOMPARE(passphraseFromStored(storedValue(SettingKeys::WifiPassword)), loaded);
}

void TestSettings::scrambleRoundTrip_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("one byte") << QStringLiteral("a");
    QTest::newRow("ascii") << QStringLiteral("passw0rd!");
    QTest::newRow("chinese") << QStringLiteral("无线密码");
    QTest::newRow("long") << QString(500, QLatin1Char('q'));
}

void TestSettings::scrambleRoundTrip()
{
    QFETCH(QString, text);
    const QString scrambled = scramblePassword(text, true);
    QCOMPARE(scramblePassword(scrambled, false), text);
    // Empty text scrambles to empty text, and nothing else does.
    QCOMPARE(scrambled.isEmpty(), text.isEmpty());
    if (!text.isEmpty()) {
        // The result is Base64, but not simply that of the plain text, which anyone could read
        // back by decoding it.
        QVERIFY(scrambled != QString::fromLatin1(text.toUtf8().toBase64()));
        QVERIFY(QByteArray::fromBase64Encoding(scrambled.toLatin1(), QByteArray::AbortOnBase64DecodingErrors));
    }
}

void TestSettings::setConfigWrites_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariant>("value");
    // Whether setConfig() with this name saves the settings to the file at once.
    QTest::addColumn<bool>("writes");
    QTest::newRow("RouterMac") << "RouterMac" << QVariant(QStringLiteral("A0B1C2D3E4F5")) << true;
    // Upper and lower case do not matter in the names, as this row and the next show.
    QTest::newRow("routermac") << "routermac" << QVariant(QStringLiteral("A0B1C2D3E4F5")) << true;
    QTest::newRow("MINIMIZEONCLOSE") << "MINIMIZEONCLOSE" << QVariant(false) << true;
    QTest::newRow("AutoStart") << "AutoStart" << QVariant(true) << true;
    QTest::newRow("autoUpdate") << "autoUpdate" << QVariant(false) << true;
    QTest::newRow("EnablePopup") << "EnablePopup" << QVariant(true) << true;
    // False is already the value after init(); the file is written all the same.
    QTest::newRow("EnablePopup unchanged") << "enablepopup" << QVariant(false) << true;
    QTest::newRow("WlanProfileName") << "WlanProfileName" << QVariant(QStringLiteral("other")) << false;
    QTest::newRow("WifiPassword") << "WifiPassword" << QVariant(QStringLiteral("12345678")) << false;
    QTest::newRow("DevelMode") << "DevelMode" << QVariant(true) << false;
    QTest::newRow("empty name") << "" << QVariant(true) << false;
    // Names that only look like a key are refused, not stored under a torn key.
    QTest::newRow("name with a line break") << "RouterMac\nAutoStart" << QVariant(true) << false;
    // 9 characters, the NUL and the x make 11. Without the length the text would end at the NUL
    // and become a valid name.
    QTest::newRow("name with NUL") << QString::fromUtf16(u"RouterMac\0x", 11) << QVariant(true) << false;
    QTest::newRow("name with blanks") << " RouterMac " << QVariant(true) << false;
    QTest::newRow("name with its group") << "Config/RouterMac" << QVariant(true) << false;
}

void TestSettings::setConfigWrites()
{
    QFETCH(QString, name);
    QFETCH(QVariant, value);
    QFETCH(bool, writes);
    // A profile name held in memory only shows whether a write took place.
    app()->setConfig(QStringLiteral("wlanprofilename"), QStringLiteral("pending-profile"));
    // Confirms that the first call changed memory only; otherwise finding the name in the file
    // later would prove nothing.
    QVERIFY(!fileBytes().contains("pending-profile"));
    app()->setConfig(name, value);
    // A save writes all user settings, so the pending profile name reaches the file exactly when
    // the second call saves.
    QCOMPARE(fileBytes().contains("WlanProfileName=pending-profile"), writes);
    QVERIFY(!fileBytes().contains("DevelMode"));
    if (writes)
        QCOMPARE(app()->config(name), value);
    if (writes && name.compare(QLatin1String("EnablePopup"), Qt::CaseInsensitive) == 0)
        QCOMPARE(QSettings(AppHarness::settingsFilePath(), QSettings::IniFormat)
                     .value(QStringLiteral("Config/EnablePopup")).toBool(),
                 value.toBool());
    // Holds for every row, but matters for WifiPassword: setConfig() must refuse it without
    // touching the passphrase in memory.
    QCOMPARE(app()->wifiPassword(), QString());
}

void TestSettings::configNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariant>("expected");
    QTest::newRow("WlanProfileName") << "WLANPROFILENAME" << QVariant(QStringLiteral("profile"));
    // A variant holding a null text is still valid, unlike the empty QVariant() that the refused
    // names below must give.
    QTest::newRow("RouterMac") << "routerMac" << QVariant(QString());
    QTest::newRow("MinimizeOnClose") << "minimizeonclose" << QVariant(true);
    QTest::newRow("AutoStart") << "AUTOSTART" << QVariant(false);
    QTest::newRow("AutoUpdate") << "AutoUpdate" << QVariant(true);
    QTest::newRow("EnablePopup") << "enablePOPUP" << QVariant(false);
    QTest::newRow("WifiPassword") << "WifiPassword" << QVariant();
    QTest::newRow("DevelMode") << "DevelMode" << QVariant();
    QTest::newRow("prefixed key") << "Config/RouterMac" << QVariant();
}

void TestSettings::configNames()
{
    QFETCH(QString, name);
    QFETCH(QVariant, expected);
    // Set in memory and not saved, so the test also shows that config() answers from memory and
    // not from the file.
    AppHarness::wlanProfileName() = QStringLiteral("profile");
    const QVariant v = app()->config(name);
    QCOMPARE(v.isValid(), expected.isValid());
    if (expected.isValid()) {
        // Variants of different number types can compare equal, as 1 and true do, so the type is
        // checked on its own.
        QCOMPARE(v.typeId(), expected.typeId());
        QCOMPARE(v, expected);
    }
}

void TestSettings::autoUpdateTimer()
{
    QTimer &timer = AppHarness::updateTimer();
    QVERIFY(!timer.isActive());
    // The timer was stopped by init() while the setting stayed on. Setting it to true again is no
    // change, so nothing may start.
    app()->setConfig(QStringLiteral("autoupdate"), true); // unchanged: no timer change
    QVERIFY(!timer.isActive());
    app()->setConfig(QStringLiteral("AutoUpdate"), false);
    QVERIFY(!timer.isActive());
    QCOMPARE(storedValue(SettingKeys::AutoUpdate), QStringLiteral("false"));
    // The first real change from off to on, and therefore the one that starts the timer.
    app()->setConfig(QStringLiteral("AUTOUPDATE"), true);
    QVERIFY(timer.isActive());
    QCOMPARE(storedValue(SettingKeys::AutoUpdate), QStringLiteral("true"));
    // Switched on, it checks at once, on the host of the setting.
    QVERIFY(AppHarness::updateReply());
    // The authority includes the port, so this also shows that the port of the setting is not
    // lost.
    QCOMPARE(AppHarness::updateReply()->url().authority(), QStringLiteral("127.0.0.1:9"));
    // Nothing listens on the port, so the request ends in an error. Waiting for that keeps the
    // reply from running on into the next test.
    QTRY_VERIFY_WITH_TIMEOUT(!AppHarness::updateReply(), 10000);
    app()->setConfig(QStringLiteral("autoupdate"), false);
    QVERIFY(!timer.isActive());
}

void TestSettings::readOnlySettings_data()
{
    QTest::addColumn<QString>("key");
    // An invalid variant means that the key stays absent and the default has to be returned.
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QVariant>("expected");
    QTest::newRow("session id default") << "Config/SoapSessionId" << QVariant() << QVariant(QStringLiteral("5C1F7B30E2D94A6BM48"));
    QTest::newRow("main page default") << "Config/MainPageName" << QVariant() << QVariant(QStringLiteral("MainFrame"));
    QTest::newRow("devel mode default") << "Config/DevelMode" << QVariant() << QVariant(false);
    QTest::newRow("test passphrase default") << "Config/TestWifiPassphrase" << QVariant() << QVariant(QStringLiteral("plumcorridor"));
    QTest::newRow("test admin default") << "Config/TestAdminPassword" << QVariant() << QVariant(QStringLiteral("mavrouk38z"));
    QTest::newRow("update host with port") << "Config/UpdateHost" << QVariant(QStringLiteral("127.0.0.1:8080"))
                                          << QVariant(QStringLiteral("127.0.0.1:8080"));
    QTest::newRow("router host with port") << "Config/RouterHostName" << QVariant(QStringLiteral("127.0.0.2:5000"))
                                           << QVariant(QStringLiteral("127.0.0.2:5000"));
}

void TestSettings::readOnlySettings()
{
    QFETCH(QString, key);
    QFETCH(QVariant, stored);
    QFETCH(QVariant, expected);
    // Kept in a variable of its own, because the pointers from constData() below are valid only as
    // long as this array lives.
    const QByteArray k = key.toLatin1();
    if (stored.isValid())
        writeStored(k.constData(), stored);
    // Compared as text, since a value read from an INI file comes back as a string while a default
    // may be a bool.
    QCOMPARE(readOnlySetting(app()->settings(), k.constData()).toString(), expected.toString());
    app()->syncSettings(true);
    // Keys stand in the file without their group, so the 7 characters of "Config/" are cut off:
    // Config/UpdateHost is searched for as UpdateHost. After a save the key may be there only if
    // this row stored it, so a default is not written out.
    QCOMPARE(fileBytes().contains(k.mid(7)), stored.isValid()); // never written by the program
}

// The rows mark the limits: 8 to 63 characters of any kind, or exactly 64 hexadecimal digits.
void TestSettings::validWifiPassword_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("7") << QString(7, QLatin1Char('a')) << false;
    QTest::newRow("8") << QString(8, QLatin1Char(' ')) << true;
    // Characters are counted, not bytes: these 63 take 189 bytes in UTF-8 and are still accepted.
    QTest::newRow("63 any") << QString(63, QChar(0x5BC6)) << true;
    // The 22 digits three times make 66, cut to 64, with both upper and lower case among them.
    QTest::newRow("64 hex") << QStringLiteral("0123456789ABCDEFabcdef").repeated(3).left(64) << true;
    QTest::newRow("64 with g") << QString(63, QLatin1Char('f')) + QLatin1Char('g') << false;
    // 32 zeros, a blank and 31 zeros: the right length, with the one wrong character in the
    // middle.
    QTest::newRow("64 with space") << QString(32, QLatin1Char('0')) + QLatin1Char(' ') + QString(31, QLatin1Char('0')) << false;
    QTest::newRow("65 hex") << QString(65, QLatin1Char('0')) << false;
    QTest::newRow("empty") << QString() << false;
}

void TestSettings::validWifiPassword()
{
    QFETCH(QString, text);
    QTEST(app()->isValidWifiPassword(text), "valid");
}

void TestSettings::wifiState()
{
    Plovane *a = app();
    QSignalSpy names(a, &Plovane::wifiNameChanged);
    QSignalSpy security(a, &Plovane::wifiSecurityChanged);
    a->setWifiName(QStringLiteral("home"));
    a->setWifiName(QStringLiteral("home"));
    // Assigned directly, which sends no signal; resetWifiName() then takes the name over.
    AppHarness::wlanProfileName() = QStringLiteral("profile");
    a->resetWifiName();
    QCOMPARE(a->wifiName(), QStringLiteral("profile"));
    // One signal for "home" and one for the reset; the repeated name sends none.
    QCOMPARE(names.count(), 2);
    a->setWifiSecurity(true);
    a->setWifiSecurity(true);
    a->setWifiSecurity(false);
    // On and off again give one signal each, the repeated call none. The count relies on the flag
    // being off at the start.
    QCOMPARE(security.count(), 2);
    a->setProfileKey(QStringLiteral("key"));
    QCOMPARE(a->profileKey(), QStringLiteral("key"));
    a->setWifiPassword(QString());
    // A null text is turned into an empty one that is not null.
    QVERIFY(!a->wifiPassword().isNull());
    QVERIFY(a->wifiPassword().isEmpty());
}

void TestSettings::generatedNames()
{
    Plovane *a = app();
    QSignalSpy names(a, &Plovane::wifiNameChanged);
    const QRegularExpression form(QStringLiteral("^tamrix(\\d{4})$"));
    // A fixed seed gives the same 3000 names in every run, so a failure can be repeated.
    AppHarness::randomGenerator().seed(20130506);
    int changes = 0;
    QString previous = a->wifiName();
    for (int i = 0; i < 3000; ++i) {
        a->generateWifiName();
        const QRegularExpressionMatch m = form.match(a->wifiName());
        QVERIFY2(m.hasMatch(), qPrintable(a->wifiName()));
        // The number has four digits with leading zeros, as the pattern demands, and 9998 is the
        // highest allowed.
        QVERIFY(m.captured(1).toInt() <= 9998);
        // Two draws in a row can give the same name, which must send no signal. Changes are
        // therefore counted here instead of expecting 3000 signals.
        changes += a->wifiName() != previous ? 1 : 0;
        previous = a->wifiName();
    }
    QCOMPARE(names.count(), changes);
    // The same generated name again changes nothing.
    a->setWifiName(previous);
    QCOMPARE(names.count(), changes);
}

int main(int argc, char **argv)
{
    return AppHarness::exec<TestSettings>(argc, argv, AppHarness::Parts());
}

#include "tst_settings.moc"
