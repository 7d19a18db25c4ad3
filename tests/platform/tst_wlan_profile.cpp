// Writing the WLAN profile: the exact document handed to the service for
// open and secured networks, replacement of an existing profile, failures.
#include "tests/platform/WlanTestMachine.h"

#include "base/RawText.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <QXmlStreamReader>

// Creates profiles through createWlanProfile() and checks them from both ends: the XML recorded in
// the journal and the profile the simulated service parsed and stored from it. create() runs one
// operation to its end and folds the result into a single number, which most of the tests compare.
// The router rows go one step further and join a network with the profile just written. Each test
// resets the shared machine first, so the profiles found afterwards come from its own calls or its
// own world.
class TestWlanProfile : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void document_data();
    void document();
    void routerTexts_data();
    void routerTexts();
    void sameSsidTwice();
    void failure_data();
    void failure();

private:
    int create(System *system, const QString &ssid, const QString &passphrase);
    std::unique_ptr<WlanTestMachine> m_machine;
};

void TestWlanProfile::initTestCase()
{
    m_machine = std::make_unique<WlanTestMachine>();
    QVERIFY(m_machine->loaded());
}

int TestWlanProfile::create(System *system, const QString &ssid, const QString &passphrase)
{
    std::unique_ptr<AsyncOp> op(system->createWlanProfile(ssid, passphrase));
    // The results 1 and 2 are this helper's own: 1 for an operation that did not finish, 2 for one
    // that left values although creating a profile should yield none. The statuses expected here
    // are zero or negative, so neither can pass for one of them.
    if (!WlanTestMachine::finishes(op.get()))
        return 1;
    return op->values().isEmpty() ? op->status() : 2;
}

void TestWlanProfile::document_data()
{
    QTest::addColumn<QString>("ssid");
    QTest::addColumn<QString>("passphrase");
    QTest::addColumn<QString>("golden");
    QTest::addColumn<bool>("secured");

    // The namespace written out: the service takes no other.
    const QString head = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"US-ASCII\"?>\r\n"
        "<WLANProfile xmlns=\"http://www.microsoft.com/networking/WLAN/profile/v1\">\r\n");
    const QString tail = QStringLiteral("<connectionType>ESS</connectionType><connectionMode>auto</connectionMode>"
                                        "<MSM><security>");
    // The hex element holds the raw SSID bytes: x<y%1 is 78 3C 79 25 31, with no XML escaping,
    // while both name elements are escaped. The %1 has to come through as plain text, which would
    // break if the document were filled in by chained QString::arg() calls.
    QTest::newRow("open, escaped, %1 kept")
        << "x<y%1" << QString()
        << head + "<name>x&lt;y%1</name>\r\n<SSIDConfig>\r\n<SSID>\r\n<hex>783C792531</hex>\r\n<name>x&lt;y%1</name>\r\n</SSID>\r\n"
                  "</SSIDConfig>\r\n" + tail
               + "<authEncryption><authentication>open</authentication><encryption>none</encryption>"
                 "<useOneX>false</useOneX></authEncryption></security></MSM></WLANProfile>"
        << false;
    QTest::newRow("secured, escaped, %1 kept")
        << "a&b" << "p&ss<%1>'\"%2"
        << head + "<name>a&amp;b</name>\r\n<SSIDConfig>\r\n<SSID>\r\n<hex>612662</hex>\r\n<name>a&amp;b</name>\r\n</SSID>\r\n"
                  "</SSIDConfig>\r\n" + tail
               + "<authEncryption><authentication>WPA2PSK</authentication><encryption>AES</encryption>"
                 "<useOneX>false</useOneX></authEncryption><sharedKey><keyType>passPhrase</keyType>"
                 "<protected>false</protected><keyMaterial>p&amp;ss&lt;%1&gt;&apos;&quot;%2</keyMaterial>"
                 "</sharedKey></security></MSM></WLANProfile>"
        << true;

    // Mixes digits with lower and upper case letters, 64 in all, so both cases have to count as
    // hexadecimal and the key has to keep its spelling.
    const QString hex64 = QStringLiteral("0123456789abcdefABCDEF0123456789abcdefABCDEF0123456789abcdef0123");
    auto secured = [&](const QString &keyType, const QString &key) {
        return head + "<name>tamrix0042</name>\r\n<SSIDConfig>\r\n<SSID>\r\n<hex>74616D72697830303432</hex>\r\n<name>tamrix0042</name>\r\n</SSID>\r\n"
                      "</SSIDConfig>\r\n" + tail
            + "<authEncryption><authentication>WPA2PSK</authentication><encryption>AES</encryption>"
              "<useOneX>false</useOneX></authEncryption><sharedKey><keyType>" + keyType + "</keyType>"
              "<protected>false</protected><keyMaterial>" + key + "</keyMaterial>"
              "</sharedKey></security></MSM></WLANProfile>";
    };
    // A WPA2 key of 64 hexadecimal digits is the 256-bit key itself, while a passphrase has 8 to
    // 63 characters. Length alone separates this row from the next: with one digit less the same
    // text becomes a passPhrase.
    QTest::newRow("64 hexadecimal digits: the network key")
        << "tamrix0042" << hex64 << secured("networkKey", hex64) << true;
    QTest::newRow("63 hexadecimal digits: a passphrase")
        << "tamrix0042" << hex64.left(63) << secured("passPhrase", hex64.left(63)) << true;
    // Blank text is still a name and a key to the service.
    QTest::newRow("SSID and passphrase of spaces")
        << " " << QString(8, ' ')
        << QString(secured("passPhrase", QString(8, ' ')))
               .replace("74616D72697830303432", "20")
               .replace("tamrix0042", " ")
        << true;
}

void TestWlanProfile::document()
{
    QFETCH(QString, ssid);
    QFETCH(QString, passphrase);
    QFETCH(QString, golden);
    QFETCH(bool, secured);
    QVERIFY(m_machine->reset("{}"));
    auto system = m_machine->system();
    QVERIFY(system);
    QCOMPARE(create(system.get(), ssid, passphrase), 0);

    const QList<QJsonObject> written = WlanTestMachine::journal("wlan.setProfile");
    QCOMPARE(written.size(), 1);
    QCOMPARE(written.first().value("xml").toString(), golden);
    QCOMPARE(written.first().value("flags").toInt(), 0);
    QCOMPARE(written.first().value("overwrite").toBool(), true);
    // The service read back what was meant, not the escapes.
    standin::wlan::Profile stored;
    QVERIFY(standin::wlan::findProfile(standin::World::read(), ssid, &stored));
    QCOMPARE(stored.ssid, ssid);
    QCOMPARE(stored.secured, secured);
    // For the open row the passphrase is a null string, which QCOMPARE treats as equal to an empty
    // key.
    QCOMPARE(stored.key, passphrase);
    QCOMPARE(m_machine->liveBlocks(), 0);
    QCOMPARE(m_machine->liveClients(), 0);
}

// WiFi names a router may hand out: the document stays well formed, names
// the same network, byte for byte, and the profile joins it.
void TestWlanProfile::routerTexts_data()
{
    QTest::addColumn<QString>("ssid");
    QTest::addColumn<QString>("profileName"); // as the service stores it
    QTest::newRow("markup") << "<b>x</b><script>" << "<b>x</b><script>";
    QTest::newRow("XML specials") << "<>&'\"&amp;" << "<>&'\"&amp;";
    // An XML parser turns a literal CR or CR LF into LF, so the name survives only if the carriage
    // returns are written as character references.
    QTest::newRow("CR, LF and CR LF") << "a\rb\nc\r\nd" << "a\rb\nc\r\nd";
    QTest::newRow("right-to-left marks") << QString::fromUtf16(u"\u202Eabc\u200F\u05D0") << QString::fromUtf16(u"\u202Eabc\u200F\u05D0");
    // Nine characters of three bytes and five of one make 27 + 5 = 32 bytes, the longest SSID
    // there is.
    QTest::newRow("32 bytes of UTF-8") << QString::fromUtf16(u"路由器路由器路由器abcde") << QString::fromUtf16(u"路由器路由器路由器abcde");
    // XML holds no NUL or ESC at all, nor bytes that are not UTF-8: the name
    // is the escaped form, the hex form still carries the network's own bytes.
    QTest::newRow("NUL and ESC") << QString::fromUtf16(u"a\0b\x1b[0m", 7) << "a\\x00b\\x1b[0m";
    const QByteArray notUtf8 = QByteArray::fromHex("FFFEC0AF80818283848586878889FA8B8C8D8E8F909192939495969798999A9B");
    QTest::newRow("32 bytes, not UTF-8") << RawText::decode(notUtf8) << RawText::forLog(RawText::decode(notUtf8));
    // The bytes are a, a backslash and FF. The backslash is doubled in the name, so that it cannot
    // be mistaken for the start of the escape \xff that follows.
    QTest::newRow("byte not UTF-8 beside a backslash") << RawText::decode("a\\\xFF") << "a\\\\\\xff";
}

void TestWlanProfile::routerTexts()
{
    QFETCH(QString, ssid);
    QFETCH(QString, profileName);
    // Built as JSON objects and not as literal text, so that quotes, control characters and the
    // like in the SSID are escaped by Qt. The key equals the one given to create(), as the profile
    // has to join this network later.
    const QJsonObject network{{"ssid", ssid}, {"bssids", QJsonArray{"A0B1C2D3E4F5"}}, {"auth", "wpa2psk"},
                              {"key", "long-enough"}};
    const QJsonObject world{{"wlan", QJsonObject{{"networks", QJsonArray{network}}}}};
    QVERIFY(m_machine->reset(QJsonDocument(world).toJson()));
    auto system = m_machine->system();
    QVERIFY(system);
    QCOMPARE(create(system.get(), ssid, "long-enough"), 0);

    const QList<QJsonObject> written = WlanTestMachine::journal("wlan.setProfile");
    QCOMPARE(written.size(), 1);
    QXmlStreamReader reader(written.first().value("xml").toString());
    QString hex;
    // Reads on to the end even after the hex element is found, so the error check below covers the
    // whole document and not just its beginning.
    while (!reader.atEnd())
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String("hex"))
            hex = reader.readElementText();
    QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
    QCOMPARE(QByteArray::fromHex(hex.toLatin1()), RawText::encode(ssid));

    standin::wlan::Profile stored;
    QVERIFY(standin::wlan::findProfile(standin::World::read(), profileName, &stored));
    // Compared as bytes, because the text form may be escaped while the network is identified by
    // its bytes.
    QCOMPARE(standin::wlan::ssidBytes(stored.ssid), RawText::encode(ssid));
    QCOMPARE(stored.key, QStringLiteral("long-enough"));

    // Asked for by its SSID, as the pages do.
    std::unique_ptr<AsyncOp> op(system->connectWlanProfile(ssid, true));
    QVERIFY(WlanTestMachine::finishes(op.get()));
    QCOMPARE(op->status(), 0);
    QCOMPARE(op->value("ssid").toString(), ssid);
    // The caller gets the SSID back here too, even in the rows where the service stores the
    // profile under an escaped name.
    QCOMPARE(op->value("profileName").toString(), ssid);
}

void TestWlanProfile::sameSsidTwice()
{
    QVERIFY(m_machine->reset("{}"));
    auto system = m_machine->system();
    QVERIFY(system);
    QCOMPARE(create(system.get(), "tamrix0042", "first-key"), 0);
    QCOMPARE(create(system.get(), "tamrix0042", "second-key"), 0);
    const QList<standin::wlan::Profile> all = standin::wlan::profiles(standin::World::read());
    // The second write replaces the first: one profile is left, and it has the newer key.
    QCOMPARE(all.size(), 1);
    QCOMPARE(all.first().name, QStringLiteral("tamrix0042"));
    QCOMPARE(all.first().key, QStringLiteral("second-key"));
    // And back to open.
    QCOMPARE(create(system.get(), "tamrix0042", QString()), 0);
    QCOMPARE(standin::wlan::profiles(standin::World::read()).size(), 1);
    QVERIFY(!standin::wlan::profiles(standin::World::read()).first().secured);
}

void TestWlanProfile::failure_data()
{
    QTest::addColumn<QByteArray>("world");
    QTest::addColumn<QString>("passphrase");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("logLine");
    QTest::newRow("service stopped") << QByteArray(R"({"wlan": {"service": {"state": "stopped"}}})")
                                     << "long-enough" << -6999 << QString();
    QTest::newRow("no interface") << QByteArray(R"({"wlan": {"interfaces": []}})") << "long-enough" << -6998
                                  << QString();
    // The length is not checked before the call: five characters reach the service, and its
    // refusal, 1206 for a bad profile, becomes the general status -1.
    QTest::newRow("service refuses a short key") << QByteArray("{}") << "short" << -1
                                                 << "WlanSetProfile failed, err=1206";
    // Sixty-three times a and one g make 64 characters, but g is no hexadecimal digit. The text is
    // therefore sent as a passphrase, and at that it is one character too long.
    QTest::newRow("64 characters, not all hexadecimal: refused as a passphrase")
        << QByteArray("{}") << QString(63, QLatin1Char('a')) + "g" << -1 << "WlanSetProfile failed, err=1206";
    // Same call as in the two rows above, but error 1062, service not active, maps to -6999
    // instead of -1.
    QTest::newRow("service down when writing") << QByteArray(R"({"wlan": {"fail": {"WlanSetProfile": 1062}}})")
                                               << "long-enough" << -6999 << "WlanSetProfile failed, err=1062";
}

void TestWlanProfile::failure()
{
    QFETCH(QByteArray, world);
    QFETCH(QString, passphrase);
    QFETCH(int, status);
    QFETCH(QString, logLine);
    QVERIFY(m_machine->reset(world));
    auto system = m_machine->system();
    QVERIFY(system);
    QCOMPARE(create(system.get(), "tamrix0042", passphrase), status);
    if (!logLine.isEmpty())
        QVERIFY2(m_machine->messages().contains(logLine), qPrintable(m_machine->messages().join('\n')));
    // A failed write must leave no profile behind, whichever step it failed in.
    QVERIFY(standin::wlan::profiles(standin::World::read()).isEmpty());
    QCOMPARE(m_machine->liveBlocks(), 0);
    QCOMPARE(m_machine->liveClients(), 0);
}

QTEST_GUILESS_MAIN(TestWlanProfile)
#include "tst_wlan_profile.moc"
