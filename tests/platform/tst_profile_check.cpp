// The synchronous check of the current WLAN connection against a profile:
// by name, and against the profile the last connect reported.
#include "tests/platform/WlanTestMachine.h"

namespace {
// The connection text goes straight behind the opening brace of "wlan", so it must be empty or end
// with a comma. An empty one gives a world without an association.
QByteArray world(const QByteArray &connection)
{
    return R"({"wlan": {)" + connection + R"("networks": [
        {"ssid": "tamrix0042", "bssids": ["A0B1C2D3E4F5"], "auth": "open", "gateway": "127.0.0.2"}],
      "profiles": [{"name": "tamrix0042", "ssid": "tamrix0042", "auth": "open"}]}})";
}

// Builds the fragment that world() takes, closing comma included. Mode 0 is
// wlan_connection_mode_profile; any other mode means that the association was not made from a
// stored profile, even if a profile name is given.
QByteArray connectedBy(const char *profile, int mode = 0)
{
    return R"("connection": {"ssid": "tamrix0042", "bssid": "A0B1C2D3E4F5", "profile": ")" + QByteArray(profile)
        + R"(", "mode": )" + QByteArray::number(mode) + R"(, "secured": false, "since": 1}, )";
}
} // namespace

class TestProfileCheck : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void check_data();
    void check();
    void afterAConnect();

private:
    std::unique_ptr<WlanTestMachine> m_machine;
};

void TestProfileCheck::initTestCase()
{
    m_machine = std::make_unique<WlanTestMachine>();
    QVERIFY(m_machine->loaded());
}

void TestProfileCheck::check_data()
{
    QTest::addColumn<QByteArray>("connection");
    QTest::addColumn<QString>("lastProfile");
    QTest::addColumn<bool>("byName");     // asked for "tamrix0042"
    QTest::addColumn<bool>("byLast");
    QTest::newRow("connected with the last profile") << connectedBy("tamrix0042") << "tamrix0042" << true << true;
    QTest::newRow("last profile was another") << connectedBy("tamrix0042") << "other" << true << false;
    QTest::newRow("last profile differs in case") << connectedBy("tamrix0042") << "TAMRIX0042" << true << false;
    QTest::newRow("no connect reported yet") << connectedBy("tamrix0042") << QString() << true << false;
    // The names match here, so the mode alone makes both answers false.
    QTest::newRow("connected, not by profile") << connectedBy("tamrix0042", 3) << "tamrix0042" << false << false;
    QTest::newRow("not connected") << QByteArray() << "tamrix0042" << false << false;
}

void TestProfileCheck::check()
{
    QFETCH(QByteArray, connection);
    QFETCH(QString, lastProfile);
    QFETCH(bool, byName);
    QFETCH(bool, byLast);
    QVERIFY(m_machine->reset(world(connection)));
    auto system = m_machine->system();
    QVERIFY(system);
    // Set directly, in place of a real connect, so that each row can choose a reported name that
    // differs from the connected one.
    system->impl()->m_lastProfileName = lastProfile;
    QCOMPARE(system->isConnectedToProfile(QStringLiteral("tamrix0042")), byName);
    // Drops the lines of the call by name, so that the comparison below sees those of the call
    // without an argument only.
    m_machine->clearLog();
    QCOMPARE(system->isConnectedToProfile(), byLast);
    // True for the rows built with mode 0. The row with mode 3 and the unconnected one check the
    // answers but not the log.
    if (connection.contains("\"mode\": 0")) {
        // The name asked for, the connected one, and once more on a match.
        // (Lines come without their trailing white space.)
        QStringList expected{(QStringLiteral("ssidName = ") + lastProfile).trimmed(),
                             QStringLiteral("ssidName = tamrix0042")};
        if (byLast)
            expected << QStringLiteral("ssidName = tamrix0042");
        QCOMPARE(m_machine->messages(), expected);
    }
    // The system has to be gone before the counts are taken, as its client and memory blocks would
    // still be live.
    system.reset();
    QCOMPARE(m_machine->liveBlocks(), 0);
    QCOMPARE(m_machine->liveClients(), 0);
}

void TestProfileCheck::afterAConnect()
{
    QVERIFY(m_machine->reset(world({})));
    auto system = m_machine->system();
    QVERIFY(system);
    // Makes sure that the true answer at the end comes from the connect and not from the starting
    // state.
    QVERIFY(!system->isConnectedToProfile());
    std::unique_ptr<AsyncOp> op(system->connectWlanProfile(QStringLiteral("tamrix0042"), true));
    QVERIFY(WlanTestMachine::finishes(op.get()));
    QCOMPARE(op->status(), 0);
    QVERIFY(system->isConnectedToProfile());
}

QTEST_GUILESS_MAIN(TestProfileCheck)
#include "tst_profile_check.moc"
