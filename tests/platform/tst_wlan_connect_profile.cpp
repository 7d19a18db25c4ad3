// Connecting by a saved profile: the already-connected shortcut, what a
// real attempt reports in each world, and abort or deletion while waiting.
#include "tests/platform/WlanTestMachine.h"

#include <QThread>

namespace {
// Builds the JSON a row hands to reset(). extra is spliced in right after the opening brace of
// "wlan", before "networks", so it must be empty or hold complete members ending in a comma.
// tamrixScript reaches only the tamrix0042 network; the neighbour network never gets a script.
QByteArray world(const QByteArray &extra, const QByteArray &tamrixScript = QByteArray())
{
    // With no script the "connect" member is left out entirely rather than written empty.
    // {"outcome": "silence"} becomes , "connect": {"outcome": "silence"} behind the gateway, with
    // the leading comma supplied here.
    const QByteArray script = tamrixScript.isEmpty() ? QByteArray() : ", \"connect\": " + tamrixScript;
    return R"({"wlan": {)" + extra + R"("networks": [
        {"ssid": "tamrix0042", "bssids": ["A0B1C2D3E4F5"], "auth": "wpa2psk", "key": "right-key-1",
         "gateway": "127.0.0.2")" + script + R"(},
        {"ssid": "neighbour", "bssids": ["0A0B0C0D0E0F"], "auth": "open", "gateway": "127.0.0.3"}],
      "profiles": [
        {"name": "tamrix0042", "ssid": "tamrix0042", "auth": "wpa2psk", "key": "right-key-1"},
        {"name": "TAMRIX0042", "ssid": "tamrix0042", "auth": "wpa2psk", "key": "right-key-1"},
        {"name": "wrongkey", "ssid": "tamrix0042", "auth": "wpa2psk", "key": "wrong-key-1"},
        {"name": "other", "ssid": "neighbour", "auth": "open"}]}})";
}

// Produces a "connection" member for world()'s extra argument, hence the trailing comma. Only
// "other" selects the neighbour network, open and therefore not secured; any other name gives
// tamrix0042. The profile name is written whatever the mode, which lets a row keep the name and
// change only the mode.
QByteArray connectedBy(const char *profile, int mode = 0)
{
    const QByteArray p(profile);
    const bool neighbour = p == "other";
    return R"("connection": {"ssid": ")" + QByteArray(neighbour ? "neighbour" : "tamrix0042") + R"(", "bssid": ")"
        + (neighbour ? "0A0B0C0D0E0F" : "A0B1C2D3E4F5") + R"(", "profile": ")" + p + R"(", "mode": )"
        + QByteArray::number(mode) + R"(, "secured": )" + (neighbour ? "false" : "true") + R"(, "since": 1}, )";
}
} // namespace

class TestWlanConnectProfile : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void shortcut_data();
    void shortcut();
    void outcome_data();
    void outcome();
    void stopWhileWaiting_data();
    void stopWhileWaiting();

private:
    // Shared by all rows, so each test function calls reset() before using it and no row depends
    // on what an earlier one left behind.
    std::unique_ptr<WlanTestMachine> m_machine;
};

void TestWlanConnectProfile::initTestCase()
{
    m_machine = std::make_unique<WlanTestMachine>();
    QVERIFY(m_machine->loaded());
}

// Only the first row may take the shortcut. Each later row changes one condition: force, the
// spelling of the name, the connected profile, the mode, or having a connection at all.
void TestWlanConnectProfile::shortcut_data()
{
    QTest::addColumn<QByteArray>("connection");
    QTest::addColumn<QString>("profile");
    QTest::addColumn<bool>("force");
    QTest::addColumn<bool>("shortcut");
    QTest::newRow("connected with that profile") << connectedBy("tamrix0042") << "tamrix0042" << false << true;
    QTest::newRow("forced") << connectedBy("tamrix0042") << "tamrix0042" << true << false;
    // Both spellings exist as profiles in world(), so the attempt itself succeeds and the journal
    // can show that the upper-case name was passed on unchanged.
    QTest::newRow("name differs in case") << connectedBy("tamrix0042") << "TAMRIX0042" << false << false;
    QTest::newRow("another profile connected") << connectedBy("other") << "tamrix0042" << false << false;
    QTest::newRow("same name, not by profile") << connectedBy("tamrix0042", 3) << "tamrix0042" << false << false;
    QTest::newRow("not connected") << QByteArray() << "tamrix0042" << false << false;
}

void TestWlanConnectProfile::shortcut()
{
    QFETCH(QByteArray, connection);
    QFETCH(QString, profile);
    QFETCH(bool, force);
    QFETCH(bool, shortcut);
    QVERIFY(m_machine->reset(world(connection)));
    auto system = m_machine->system();
    QVERIFY(system);
    QList<QThread *> wakeups;
    // The direct connection runs the lambda in whichever thread emits, so currentThread() records
    // the emitter. An automatic connection with this as context would always run it in the test's
    // own thread and hide an emission from a worker.
    connect(system.get(), &System::systemwakeup, this, [&] { wakeups.append(QThread::currentThread()); },
            Qt::DirectConnection);
    std::unique_ptr<AsyncOp> op(system->connectWlanProfile(profile, force));
    QVERIFY(WlanTestMachine::finishes(op.get()));
    // Status is 0 with and without the shortcut; the wakeups, the journal and the values below
    // tell the two apart.
    QCOMPARE(op->status(), 0);
    // The spy starts after the operation has finished, so it sees only late signals. Waiting also
    // runs the event loop, which gives a queued wakeup the chance to arrive before the counts are
    // compared.
    QSignalSpy more(system.get(), &System::systemwakeup);
    QVERIFY(!more.wait(100)); // no second one on its way

    const QList<QJsonObject> connects = WlanTestMachine::journal("wlan.connect");
    if (shortcut) {
        QCOMPARE(wakeups.size(), 1);
        QCOMPARE(wakeups.first(), QThread::currentThread()); // delivered queued, on the GUI thread
        QVERIFY(connects.isEmpty());
        QVERIFY(op->values().isEmpty());
        QVERIFY(m_machine->messages().contains("already connected to " + profile + ", nothing to do"));
    } else {
        QCOMPARE(wakeups.size(), 0);
        QCOMPARE(connects.size(), 1);
        QCOMPARE(connects.first().value("mode").toInt(), 0);
        QCOMPARE(connects.first().value("profile").toString(), profile);
        // QJsonObject::value() returns Undefined for a missing key, and isNull() is false for
        // that. The journal entry must therefore carry bssidList and ssid as explicit nulls.
        QVERIFY(connects.first().value("bssidList").isNull());
        QVERIFY(connects.first().value("ssid").isNull());
        QCOMPARE(op->value("profileName").toString(), profile);
    }
    // The operation has to be destroyed before counting, since the counters must be back at zero
    // while system is still alive.
    op.reset();
    QCOMPARE(m_machine->liveBlocks(), 0);
    QCOMPARE(m_machine->liveClients(), 0);
}

void TestWlanConnectProfile::outcome_data()
{
    QTest::addColumn<QByteArray>("world");
    QTest::addColumn<QString>("profile");
    QTest::addColumn<bool>("force");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("connectedProfile"); // "profileName" of a success
    QTest::addColumn<bool>("connectMade");
    // Each entry must equal a whole log message, but the list need not be complete: other messages
    // are allowed, and an empty list checks nothing.
    QTest::addColumn<QStringList>("logLines");

    QTest::newRow("connects") << world({}) << "tamrix0042" << false << 0 << "tamrix0042" << true
                              << QStringList{"now WlanConnect tamrix0042 [0]", "WaitForMultipleObjects result 1",
                                             "seems WlanConnect completed successfully!", "conn state: 1"};
    QTest::newRow("replaces the association of another profile")
        << world(connectedBy("other")) << "tamrix0042" << true << 0 << "tamrix0042" << true
        << QStringList{"WaitForMultipleObjects result 1", "seems WlanConnect completed successfully!",
                       "conn state: 1"};
    // Fails before any connect is made, so the existing connection to the neighbour does not turn
    // it into a success.
    QTest::newRow("profile missing") << world(connectedBy("other")) << "tamrix9999" << true << -6997 << QString()
                                     << false << QStringList{"WlanGetProfile failed, err=ERROR_NOT_FOUND"};
    QTest::newRow("radio off") << world(R"("radio": false, )") << "tamrix0042" << false << -7000 << QString() << true
                               << QStringList{"WlanConnect failed, err=2150899714",
                                              "WlanQueryInterface failed, err=5023"};
    QTest::newRow("wrong key") << world({}) << "wrongkey" << false << -1 << QString() << true
                               << QStringList{"connectProfile failed reason: 163853 The network key does not match. [0]",
                                              "WlanConnect failed too many times, bad!",
                                              "WlanQueryInterface failed, err=5023"};
    QTest::newRow("no connection within 10 s") << world({}, R"({"outcome": "silence"})") << "tamrix0042" << false
                                               << -1 << QString() << true
                                               << QStringList{"WaitForMultipleObjects result 258",
                                                              "WlanConnect failed too many times, bad!",
                                                              "WlanQueryInterface failed, err=5023"};
    // The wait times out (258), yet the status is 0 because a connection is still found
    // afterwards. The values then describe that connection, so profileName is "other" and not the
    // requested tamrix0042.
    QTest::newRow("still connected by another profile")
        << world(connectedBy("other"), R"({"outcome": "silence"})") << "tamrix0042" << true << 0 << "other" << true
        << QStringList{"WaitForMultipleObjects result 258", "conn state: 1"};
    // A refused call is still journaled, so connectMade is true here, unlike in the registration
    // row, which fails before connecting.
    QTest::newRow("connect refused") << world(R"("fail": {"WlanConnect": 87}, )") << "tamrix0042" << false << -1
                                     << QString() << true
                                     << QStringList{"WlanConnect failed, err=87, Perhaps profile disappeared?",
                                                    "WlanQueryInterface failed, err=5023"};
    QTest::newRow("service stopped") << world(R"("service": {"state": "stopped"}, )") << "tamrix0042" << false
                                     << -6999 << QString() << false << QStringList{};
    QTest::newRow("registration refused") << world(R"("fail": {"WlanRegisterNotification": 5}, )") << "tamrix0042"
                                          << false << -1 << QString() << false
                                          << QStringList{"WlanRegisterNotification failed, err=5"};
}

void TestWlanConnectProfile::outcome()
{
    // This local hides the world() function for the rest of the body.
    QFETCH(QByteArray, world);
    QFETCH(QString, profile);
    QFETCH(bool, force);
    QFETCH(int, status);
    QFETCH(QString, connectedProfile);
    QFETCH(bool, connectMade);
    QFETCH(QStringList, logLines);
    QVERIFY(m_machine->reset(world));
    auto system = m_machine->system();
    QVERIFY(system);
    // A known starting value lets the failure branch prove that a failed attempt leaves the last
    // profile name untouched.
    system->impl()->m_lastProfileName = QStringLiteral("before");
    std::unique_ptr<AsyncOp> op(system->connectWlanProfile(profile, force));
    QString lastSeenBySlot;
    // Copies the name at the moment finished() is delivered. Reading it only after the wait could
    // not show that it was updated before the slot ran.
    connect(op.get(), &AsyncOp::finished, this, [&] { lastSeenBySlot = system->impl()->m_lastProfileName; });
    QVERIFY(WlanTestMachine::finishes(op.get()));
    QCOMPARE(op->status(), status);
    // Exactly one connect is expected even in the rows whose log says "failed too many times".
    QCOMPARE(WlanTestMachine::journal("wlan.connect").size(), connectMade ? 1 : 0);
    const QStringList log = m_machine->messages();
    for (const QString &line : logLines)
        QVERIFY2(log.contains(line), qPrintable(line + "\n---\n" + log.join('\n')));
    if (status == 0) {
        const bool neighbour = connectedProfile == QLatin1String("other");
        // The keys are stored in lower case, while the lookups below use mixed case and must still
        // find them.
        QCOMPARE(op->values().keys(), (QStringList{"mac", "profilename", "securityenabled", "ssid"}));
        QCOMPARE(op->value("profileName").toString(), connectedProfile);
        QCOMPARE(op->value("ssid").toString(), QString(neighbour ? "neighbour" : "tamrix0042"));
        QCOMPARE(op->value("mac").toByteArray(), QByteArray::fromHex(neighbour ? "0A0B0C0D0E0F" : "A0B1C2D3E4F5"));
        QCOMPARE(op->value("securityEnabled").toBool(), !neighbour);
        // Taken over on the GUI thread before any user saw finished().
        QCOMPARE(lastSeenBySlot, connectedProfile);
        QVERIFY(system->isConnectedToProfile(connectedProfile));
    } else {
        QVERIFY(op->values().isEmpty());
        QCOMPARE(system->impl()->m_lastProfileName, QStringLiteral("before"));
    }
    op.reset();
    QCOMPARE(m_machine->liveBlocks(), 0);
    QCOMPARE(m_machine->liveClients(), 0);
    QCOMPARE(m_machine->badFrees(), 0);
}

void TestWlanConnectProfile::stopWhileWaiting_data()
{
    QTest::addColumn<bool>("abortFirst");
    QTest::newRow("abort, delete later") << true;
    QTest::newRow("delete while blocked") << false;
}

void TestWlanConnectProfile::stopWhileWaiting()
{
    QFETCH(bool, abortFirst);
    // The silent outcome keeps the attempt pending, so the operation is still waiting when it is
    // stopped.
    QVERIFY(m_machine->reset(world({}, R"({"outcome": "silence"})")));
    auto system = m_machine->system();
    QVERIFY(system);
    // The raw pointer goes straight to the helper and is not kept, so nothing below may use the
    // operation.
    m_machine->stopWhileWaiting(system->connectWlanProfile(QStringLiteral("tamrix0042"), true), abortFirst);
    // A failed QVERIFY in the helper returns only from the helper, so this function has to check
    // and leave by itself.
    if (QTest::currentTestFailed())
        return;
    const QStringList log = m_machine->messages();
    QVERIFY2(log.contains("aborted!"), qPrintable(log.join('\n')));
    // This message accompanies a connection found after the wait; an aborted attempt must not get
    // that far.
    QVERIFY(!log.contains("conn state: 1"));
}

// Runs on a QCoreApplication, which provides the event loop for queued signals; "GUI thread" in
// this file therefore means the main thread.
QTEST_GUILESS_MAIN(TestWlanConnectProfile)
#include "tst_wlan_connect_profile.moc"
