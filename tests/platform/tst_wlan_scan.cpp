// The network scan against one world per row: which access points it
// reports, the status of each failure, and that every row gives back all
// memory and handles it took from the API.
#include "tests/platform/WlanTestMachine.h"

// Searches for tamrix_new in a simulated WLAN world and compares the addresses found, in order,
// with those of the data row. A row sets the Windows version, which decides the API call used for
// the scan, and the state of service, radio and interfaces. scan() loads the world, runs one
// operation through the event loop, checks status, values and log, and deletes the operation
// before it counts what is still allocated.
class TestWlanScan : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void scan_data();
    void scan();

private:
    std::unique_ptr<WlanTestMachine> m_machine;
};

void TestWlanScan::initTestCase()
{
    m_machine = std::make_unique<WlanTestMachine>();
    QVERIFY(m_machine->loaded());
}

void TestWlanScan::scan_data()
{
    QTest::addColumn<QByteArray>("world");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("macs"); // expected entries; empty with status 0: an empty list
    QTest::addColumn<QString>("path");     // the scan call the log names

    const QByteArray twoAps = R"("networks": [
        {"ssid": "tamrix_new", "bssids": ["A0B1C2D3E4F5", "A0B1C2D3E4F6"], "auth": "open", "gateway": "127.0.0.2"},
        {"ssid": "neighbour", "bssids": ["0A0B0C0D0E0F"], "auth": "wpa2psk", "key": "12345678"}])";
    const QByteArray withProfile = R"("networks": [
        {"ssid": "tamrix_new", "bssids": ["A0B1C2D3E4F5"], "auth": "open"}],
        "profiles": [{"name": "tamrix_new", "ssid": "tamrix_new", "auth": "open"}])";
    // The wlan argument is the inside of the "wlan" object. Fragments such as the radio state end
    // with a comma because the networks are appended to them.
    auto world = [](int major, const QByteArray &wlan) {
        return QByteArray(R"({"windows": {"major": )") + QByteArray::number(major) + R"(, "minor": 1},
                          "wlan": {)" + wlan + "}}";
    };
    const QString bss = QStringLiteral("Use WlanGetNetworkBssList");
    const QString avail = QStringLiteral("Use WlanGetAvailableNetworkList");

    QTest::newRow("vista: two access points, two entries") << world(6, twoAps) << 0
        << QStringList{"A0B1C2D3E4F5", "A0B1C2D3E4F6"} << bss;
    QTest::newRow("vista: two routers of one name") << world(6, R"("networks": [
        {"ssid": "tamrix_new", "bssids": ["000000000001"]}, {"ssid": "tamrix_new", "bssids": ["000000000002"]}])")
        << 0 << QStringList{"000000000001", "000000000002"} << bss;
    // WlanGetAvailableNetworkList reports networks and not access points, so there is no address
    // to give and the entry holds zeros. A network with a profile can be listed twice, and both
    // listings have to merge into one entry.
    QTest::newRow("xp: listed with and without profile, one zero entry") << world(5, withProfile) << 0
        << QStringList{"000000000000"} << avail;
    // The SSID has to match exactly: neither the capitals in the first name nor the trailing space
    // in the second is forgiven. Finding nothing is still status 0, with an empty list.
    QTest::newRow("vista: other case is no match") << world(6, R"("networks": [
        {"ssid": "Tamrix_New", "bssids": ["A0B1C2D3E4F5"]}, {"ssid": "tamrix_new ", "bssids": ["A0B1C2D3E4F6"]}])")
        << 0 << QStringList{} << bss;
    QTest::newRow("xp: other case is no match") << world(5, R"("networks": [
        {"ssid": "TAMRIX_NEW", "bssids": ["A0B1C2D3E4F5"]}])") << 0 << QStringList{} << avail;
    QTest::newRow("vista: restarting router is out of range") << world(6, R"("networks": [
        {"ssid": "tamrix_new", "bssids": ["A0B1C2D3E4F5"], "downUntil": 99999999999999}])")
        << 0 << QStringList{} << bss;
    QTest::newRow("no interface") << world(6, R"("interfaces": [], )" + twoAps) << -6998 << QStringList{}
        << QString();
    QTest::newRow("service stopped") << world(6, R"("service": {"state": "stopped"}, )" + twoAps) << -6999
        << QStringList{} << QString();
    QTest::newRow("service still starting") << world(6, R"("service": {"state": "start_pending",
        "pendingUntil": 99999999999999}, )" + twoAps) << -6999 << QStringList{} << QString();
    // Same start_pending state as the row above, but its end lies in the past, so the service
    // counts as running.
    QTest::newRow("service has come up") << world(6, R"("service": {"state": "start_pending",
        "pendingUntil": 1}, )" + twoAps) << 0 << QStringList{"A0B1C2D3E4F5", "A0B1C2D3E4F6"} << bss;
    QTest::newRow("vista: radio off") << world(6, R"("radio": false, )" + twoAps) << -7000 << QStringList{}
        << bss;
    QTest::newRow("xp: radio off") << world(5, R"("radio": false, )" + withProfile) << -7000
        << QStringList{} << avail;
    // Error 5 has no status of its own and ends as -1, while 1062 in the next row gives -6999
    // although a different call reports it.
    QTest::newRow("scan fails otherwise") << world(6, R"("fail": {"WlanGetNetworkBssList": 5}, )" + twoAps)
        << -1 << QStringList{} << bss;
    QTest::newRow("interface list fails") << world(6, R"("fail": {"WlanEnumInterfaces": 1062}, )" + twoAps)
        << -6999 << QStringList{} << QString();
    QTest::newRow("open fails otherwise") << world(6, R"("fail": {"WlanOpenHandle": 8}, )" + twoAps) << -1
        << QStringList{} << QString();
}

void TestWlanScan::scan()
{
    QFETCH(QByteArray, world);
    QFETCH(int, status);
    QFETCH(QStringList, macs);
    QFETCH(QString, path);
    QVERIFY(m_machine->reset(world));
    auto system = m_machine->system();
    QVERIFY(system);

    AsyncOp *op = system->searchSsid(QStringLiteral("tamrix_new"));
    QVERIFY(op);
    QVERIFY(!op->isFinished()); // never inside the factory
    QVERIFY(WlanTestMachine::finishes(op));
    QCOMPARE(op->status(), status);
    if (status == 0) {
        const QVariantList list = op->value("ssidList").toList();
        QStringList got;
        for (const QVariant &v : list) {
            const QVariantMap entry = v.toMap();
            // A QVariantMap returns its keys sorted, so this comparison does not depend on the
            // order of insertion. It also fails on an additional key.
            QCOMPARE(entry.keys(), (QStringList{"mac", "ssid"}));
            QCOMPARE(entry.value("ssid").toString(), QStringLiteral("tamrix_new"));
            // The address is six raw bytes, not hexadecimal text; the conversion below is just for
            // comparing with the row.
            QCOMPARE(entry.value("mac").toByteArray().size(), 6);
            got.append(QString::fromLatin1(entry.value("mac").toByteArray().toHex().toUpper()));
        }
        QCOMPARE(got, macs);
        // Values are found whatever the case of the name asked for.
        QVERIFY(op->value("SSIDLIST").isValid());
    } else {
        QVERIFY(!op->value("ssidList").isValid());
    }
    const QStringList log = m_machine->messages();
    if (!path.isEmpty())
        QVERIFY2(log.contains(path), qPrintable(log.join('\n')));
    // The statuses -6999 and -1 also cover rows in which the handle could not be opened, so the
    // version line is demanded for the others only.
    if (status != -6999 && status != -1)
        QVERIFY(log.contains(QStringLiteral("Wlan version 1")));
    delete op;

    QCOMPARE(m_machine->liveBlocks(), 0);
    QCOMPARE(m_machine->liveClients(), 0);
    QCOMPARE(m_machine->badFrees(), 0);
}

QTEST_GUILESS_MAIN(TestWlanScan)
#include "tst_wlan_scan.moc"
