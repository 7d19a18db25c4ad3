// The simulated Native WiFi API on its own: notifications on a thread of
// its own and never after WlanCloseHandle, memory accounting, the network
// lists of both Windows generations, the profile store, request checks, and
// the connection as other parts of the machine read it.
#include "tests/platform/WlanTestMachine.h"

#include "platform/WlanLib.h"
#include "platform/WlanOps.h"

#include <standin/wlanprofile.h>

#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <cstring>

namespace {

// Shared by the notification thread, which fills it through record(), and the test, which reads
// it. It has to outlive the client that registered it, so the tests declare it first.
struct Seen
{
    // Guards the list and the thread set while record() fills them. The two atomics are used
    // outside the lock.
    QMutex mutex;
    // In order: "A<code>:<reason>" (ACM), "M<code>:<reason>:<SSID><last
    // byte of the BSSID>" (MSM).
    QStringList codes;
    QSet<QThread *> threads;
    // How long each callback stays busy after it has recorded its event; 0 means no delay.
    std::atomic<int> sleepMs{0};
    // Callbacks in progress. It goes up on entry and comes down as the last step, after the delay,
    // so 0 means that no callback is still using this object.
    std::atomic<int> inside{0};
};

// Turns each notification into one short text. A completed connection with reason 0 becomes
// "A10:0"; an association to A0B1C2D3E4F5 becomes "M1:0:tamrix0042F5". An event without data, from
// another source or, for MSM, of an unexpected size becomes "?" and its code, so it spoils the
// comparison instead of being lost.
void WINAPI record(WLAN_NOTIFICATION_DATA *data, PVOID context)
{
    auto *seen = static_cast<Seen *>(context);
    seen->inside++;
    {
        QMutexLocker lock(&seen->mutex);
        seen->threads.insert(QThread::currentThread());
        if (data->NotificationSource == WLAN_NOTIFICATION_SOURCE_ACM && data->pData) {
            const auto *acm = static_cast<WLAN_CONNECTION_NOTIFICATION_DATA *>(data->pData);
            seen->codes.append(QStringLiteral("A%1:%2").arg(data->NotificationCode).arg(acm->wlanReasonCode));
        } else if (data->NotificationSource == WLAN_NOTIFICATION_SOURCE_MSM && data->pData
                   && data->dwDataSize == sizeof(WLAN_MSM_NOTIFICATION_DATA)) {
            // Reached only after the size was compared, so the structure is known to be complete
            // before its SSID and address are read.
            const auto *msm = static_cast<WLAN_MSM_NOTIFICATION_DATA *>(data->pData);
            seen->codes.append(QStringLiteral("M%1:%2:%3%4")
                                   .arg(data->NotificationCode)
                                   .arg(msm->wlanReasonCode)
                                   .arg(QString::fromUtf8(reinterpret_cast<const char *>(msm->dot11Ssid.ucSSID),
                                                          int(msm->dot11Ssid.uSSIDLength)),
                                        WlanOps::macText(msm->dot11MacAddr).right(2)));
        } else {
            seen->codes.append(QStringLiteral("?%1").arg(data->NotificationCode));
        }
    }
    // Outside the lock, so that a slow callback doesn't keep the mutex while it sleeps.
    if (seen->sleepMs)
        QThread::msleep(seen->sleepMs);
    seen->inside--;
}

// One client of the API with the first interface chosen.
struct Client
{
    // Opens the API and takes the first interface. If opening or listing fails, or there is no
    // interface, the GUID stays zero; the result of opening is kept for the test to check. The
    // interface list stays allocated until the destructor, so it counts as one live block as long
    // as the client exists.
    explicit Client(const WlanLib &lib) : lib(lib)
    {
        DWORD version = 0;
        opened = lib.WlanOpenHandle(2, nullptr, &version, &handle);
        if (opened == 0 && lib.WlanEnumInterfaces(handle, nullptr, &interfaces) == 0 && interfaces->dwNumberOfItems)
            guid = interfaces->InterfaceInfo[0].InterfaceGuid;
    }
    // Frees the list while the handle is still open. Closing the handle also ends the
    // notifications, so once the destructor has returned no callback may run any more.
    ~Client()
    {
        if (interfaces)
            lib.WlanFreeMemory(interfaces);
        if (handle)
            lib.WlanCloseHandle(handle, nullptr);
    }
    DWORD connectByProfile(const QString &profile)
    {
        // Must live until the call returns, as the parameters hold only a pointer into it.
        const std::u16string name = profile.toStdU16String();
        WLAN_CONNECTION_PARAMETERS p;
        // Leaves the SSID and the BSSID list null: in profile mode the network comes from the
        // stored profile.
        std::memset(&p, 0, sizeof(p));
        p.wlanConnectionMode = wlan_connection_mode_profile;
        p.strProfile = name.c_str();
        p.dot11BssType = dot11_BSS_type_infrastructure;
        return lib.WlanConnect(handle, &guid, &p, nullptr);
    }
    // Only a reference, so the library object has to outlive the client.
    const WlanLib &lib;
    DWORD opened = 1;
    HANDLE handle = nullptr;
    WLAN_INTERFACE_INFO_LIST *interfaces = nullptr;
    GUID guid{};
};

// A template that isn't valid JSON until world() has filled in the three markers. Both profiles
// name the same network; "wrongkey" differs in the key, which lets the world itself refuse the
// connection without a script. The network "neighbour" has two BSSIDs, so tests can tell which one
// was joined.
const QByteArray kWorld = R"({"windows": {"major": %MAJOR%}, "wlan": {%EXTRA%
    "networks": [
      {"ssid": "tamrix0042", "bssids": ["A0B1C2D3E4F5"], "auth": "wpa2psk", "key": "right-key-1",
       "gateway": "127.0.0.2", "connect": %SCRIPT%},
      {"ssid": "neighbour", "bssids": ["0A0B0C0D0E0F", "0A0B0C0D0E10"], "auth": "open", "gateway": "127.0.0.3"}],
    "profiles": [
      {"name": "tamrix0042", "ssid": "tamrix0042", "auth": "wpa2psk", "key": "right-key-1",
       "xml": "<sharedKey><protected>false</protected><keyMaterial>right-key-1</keyMaterial></sharedKey>"},
      {"name": "wrongkey", "ssid": "tamrix0042", "auth": "wpa2psk", "key": "wrong-key-1"}]}})";

// The script decides how connection attempts to tamrix0042 go; "null" leaves the result to the
// world. The extra text stands in front of "networks", so it has to be empty or end with a comma.
QByteArray world(int major = 6, const QByteArray &script = "null", const QByteArray &extra = QByteArray())
{
    QByteArray w = kWorld;
    return w.replace("%MAJOR%", QByteArray::number(major)).replace("%SCRIPT%", script).replace("%EXTRA%", extra);
}

const QByteArray kOnNeighbour = R"("connection": {"ssid": "neighbour", "bssid": "0A0B0C0D0E0F",
    "profile": "neighbour", "mode": 3, "secured": false, "since": 1},)";

} // namespace

class TestWlanApi : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void notifications_data();
    void notifications();
    void noCallbackAfterClose();
    void memory();
    void networkLists_data();
    void networkLists();
    void profileStore_data();
    void profileStore();
    void requestChecks_data();
    void requestChecks();
    void connectionLapses_data();
    void connectionLapses();

private:
    std::unique_ptr<WlanTestMachine> m_machine;
    WlanLib m_lib;
};

void TestWlanApi::initTestCase()
{
    m_machine = std::make_unique<WlanTestMachine>();
    QVERIFY(m_machine->loaded());
    QVERIFY(m_lib.init());
}

// Each "A9:" in the expected text stands for one attempt, and notifications() connects that many
// times. The code after A or M is the number from the Windows header: A9 starts an attempt, A11
// reports its failure, A10 its end and A21 a disconnection; M10 is the disconnection as the
// media-specific module sees it.
void TestWlanApi::notifications_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QByteArray>("extra");
    QTest::addColumn<DWORD>("sources");
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("expected"); // in order, see Seen
    QTest::addColumn<bool>("connected");
    const DWORD all = WLAN_NOTIFICATION_SOURCE_ALL;
    // The media-specific module reports the association before the
    // auto-configuration module ends the attempt.
    const QString joined = "A9:0 M1:0:tamrix0042F5 M2:0:tamrix0042F5 M4:0:tamrix0042F5 A10:0";
    QTest::newRow("success") << QByteArray("null") << QByteArray() << all << "tamrix0042" << joined << true;
    // The same course as in the next row, but registered for one source only, so the M lines are
    // missing.
    QTest::newRow("auto-configuration only")
        << QByteArray("null") << kOnNeighbour << DWORD(WLAN_NOTIFICATION_SOURCE_ACM) << "tamrix0042"
        << "A21:0 A9:0 A10:0" << true;
    QTest::newRow("replaces another association first")
        << QByteArray("null") << kOnNeighbour << all << "tamrix0042" << "M10:0:neighbour0F A21:0 " + joined << true;
    // A failed attempt also ends with A10, this time with the reason in place of 0. The code alone
    // therefore doesn't mean success.
    QTest::newRow("world refuses a wrong key") << QByteArray("null") << QByteArray() << all << "wrongkey"
                                               << "A9:0 A11:163853 A10:163853" << false;
    QTest::newRow("scripted failure") << QByteArray(R"({"outcome": "fail", "reason": 229379})") << QByteArray()
                                      << all << "tamrix0042" << "A9:0 A11:229379 A10:229379" << false;
    // The association is made and lost again before the attempt is reported as complete, so A21 is
    // the last event and no A10 follows.
    QTest::newRow("disconnect")
        << QByteArray(R"({"outcome": "disconnect"})") << QByteArray() << all << "tamrix0042"
        << "A9:0 M1:0:tamrix0042F5 M2:0:tamrix0042F5 M10:229378:tamrix0042F5 A21:229378" << false;
    // Only the start is reported and the world doesn't change. The connection that is still there
    // is the one to "neighbour", and its BSSID has to be the same as before.
    QTest::newRow("silence leaves the old association")
        << QByteArray(R"({"outcome": "silence", "delayMs": 1})") << kOnNeighbour << all << "tamrix0042" << "A9:0"
        << true;
    // Two A9 entries make two attempts. The first takes the failing step, with the default reason
    // 229378, and the second the successful one.
    QTest::newRow("steps are used up in turn")
        << QByteArray(R"([{"outcome": "fail"}, {"outcome": "success"}])") << QByteArray() << all << "tamrix0042"
        << "A9:0 A11:229378 A10:229378 " + joined << true;
}

void TestWlanApi::notifications()
{
    QFETCH(QByteArray, script);
    QFETCH(QByteArray, extra);
    QFETCH(DWORD, sources);
    QFETCH(QString, profile);
    QFETCH(QString, expected);
    QFETCH(bool, connected);
    QVERIFY(m_machine->reset(world(6, script, extra)));
    // Taken before any attempt: the BSSID of "neighbour" where the row starts with that
    // association, otherwise that of no connection.
    const QString before = standin::wlan::currentConnection().bssid;
    Seen seen;
    {
        Client c(m_lib);
        QCOMPARE(c.opened, DWORD(0));
        QCOMPARE(m_lib.WlanRegisterNotification(c.handle, sources, FALSE, &record, &seen, nullptr, nullptr),
                 DWORD(0));
        const int attempts = expected.count("A9:");
        for (int i = 0; i < attempts; ++i) {
            const int before = seen.codes.size();
            QCOMPARE(c.connectByProfile(profile), DWORD(0));
            // WlanConnect only accepts the request; the events follow on another thread. All of
            // them have to be through before the next attempt, or the order of the list would be
            // up to chance.
            QVERIFY(QTest::qWaitFor([&] { return m_machine->pendingJobs() == 0; }, 5000));
            QVERIFY(seen.codes.size() > before);
        }
        QCOMPARE(seen.codes.join(' '), expected);
        // All events arrive on one thread, and it isn't the one that called WlanConnect.
        QCOMPARE(seen.threads.size(), 1);
        QVERIFY(!seen.threads.contains(QThread::currentThread()));
    }
    const standin::wlan::Connection now = standin::wlan::currentConnection();
    QCOMPARE(now.connected, connected);
    // Tells a new association from the one left alone by a silent attempt. "A10:163853" doesn't
    // contain "A10:0", so a failed end doesn't count as success here.
    if (connected && expected.contains("A10:0")) {
        QCOMPARE(now.bssid, QStringLiteral("A0B1C2D3E4F5"));
        QCOMPARE(now.gateway, QStringLiteral("127.0.0.2"));
        QVERIFY(now.since > 0);
    } else if (connected) {
        QCOMPARE(now.bssid, before);
    }
}

void TestWlanApi::noCallbackAfterClose()
{
    QVERIFY(m_machine->reset(world(6, R"({"delayMs": 0})")));
    Seen seen;
    // Keeps each callback busy for 150 ms, long enough for the test to close the handle in the
    // middle of the first one.
    seen.sleepMs = 150;
    // On the heap, so that the test chooses the moment at which the handle is closed.
    auto *c = new Client(m_lib);
    QCOMPARE(m_lib.WlanRegisterNotification(c->handle, WLAN_NOTIFICATION_SOURCE_ALL, FALSE, &record, &seen, nullptr,
                                            nullptr),
             DWORD(0));
    QCOMPARE(c->connectByProfile("tamrix0042"), DWORD(0));
    // Close while the first callback is still running and two more are due.
    QVERIFY(QTest::qWaitFor([&] { return seen.inside.load() > 0; }, 5000));
    QElapsedTimer timer;
    timer.start();
    delete c;
    QCOMPARE(seen.inside.load(), 0); // the running one was waited for
    // Most of the 150 ms should still be ahead when the deletion begins. A close that returned
    // without waiting would take next to no time.
    QVERIFY(timer.elapsed() > 20);
    const int delivered = seen.codes.size();
    // Lets the notifications that were due after the close come up and go by. The list may not
    // have grown by then.
    QVERIFY(QTest::qWaitFor([&] { return m_machine->pendingJobs() == 0; }, 5000));
    QCOMPARE(seen.codes.size(), delivered);
    QCOMPARE(m_machine->callbacksRunning(), 0);
    QCOMPARE(m_machine->liveClients(), 0);
}

void TestWlanApi::memory()
{
    QVERIFY(m_machine->reset(world()));
    // Only the difference counts, so bad frees from earlier tests don't matter.
    const int bad = m_machine->badFrees();
    {
        Client c(m_lib);
        WLAN_AVAILABLE_NETWORK_LIST *list = nullptr;
        QCOMPARE(m_lib.WlanGetAvailableNetworkList(c.handle, &c.guid, 0, nullptr, &list), DWORD(0));
        // The interface list that the client holds and the network list just fetched.
        QCOMPARE(m_machine->liveBlocks(), 2);
        m_lib.WlanFreeMemory(list);
        m_lib.WlanFreeMemory(list); // a second free is counted, not passed on
        int local = 0;
        m_lib.WlanFreeMemory(&local);
        // Freeing null isn't counted as bad: the sum below allows two, one for the repeated free
        // and one for the local variable.
        m_lib.WlanFreeMemory(nullptr);
        // What remains is the client's interface list, which its destructor frees.
        QCOMPARE(m_machine->liveBlocks(), 1);
    }
    QCOMPARE(m_machine->badFrees(), bad + 2);
    QCOMPARE(m_machine->liveBlocks(), 0);
    QCOMPARE(m_machine->liveClients(), 0);
    QCOMPARE(m_lib.WlanCloseHandle(reinterpret_cast<HANDLE>(0x4), nullptr), DWORD(ERROR_INVALID_HANDLE));
}

void TestWlanApi::networkLists_data()
{
    QTest::addColumn<int>("major");
    QTest::addColumn<DWORD>("bssResult");
    QTest::newRow("vista") << 6 << DWORD(0);
    QTest::newRow("xp") << 5 << DWORD(ERROR_NOT_SUPPORTED);
}

// The list of available networks is the same on both generations, while the list of BSS entries
// exists on Vista and later only.
void TestWlanApi::networkLists()
{
    QFETCH(int, major);
    QFETCH(DWORD, bssResult);
    QVERIFY(m_machine->reset(world(major)));
    Client c(m_lib);
    // Declared after the client, so it is destroyed first and frees its memory while the handle is
    // still open.
    WlanOps::Memory<WLAN_AVAILABLE_NETWORK_LIST> list(m_lib);
    QCOMPARE(m_lib.WlanGetAvailableNetworkList(c.handle, &c.guid, 0, nullptr, list.out()), DWORD(0));
    // A network with profiles: once per profile, then once without.
    QStringList got;
    for (DWORD i = 0; i < list->dwNumberOfItems; ++i) {
        const WLAN_AVAILABLE_NETWORK &n = list->Network[i];
        got.append(QStringLiteral("%1/%2/%3/%4")
                       .arg(QString::fromUtf8(reinterpret_cast<const char *>(n.dot11Ssid.ucSSID), int(n.dot11Ssid.uSSIDLength)),
                            QString::fromUtf16(n.strProfileName))
                       .arg(n.uNumberOfBssids)
                       .arg(n.dwFlags));
    }
    // The last number holds the flags. 2 is WLAN_AVAILABLE_NETWORK_HAS_PROFILE, set on the two
    // entries that name a profile and absent from the plain entry of the same network.
    QCOMPARE(got, (QStringList{"tamrix0042/tamrix0042/1/2", "tamrix0042/wrongkey/1/2", "tamrix0042//1/0",
                               "neighbour//2/0"}));
    WlanOps::Memory<WLAN_BSS_LIST> bss(m_lib);
    QCOMPARE(m_lib.WlanGetNetworkBssList(c.handle, &c.guid, nullptr, dot11_BSS_type_infrastructure, FALSE, nullptr,
                                         bss.out()),
             bssResult);
    // The list may only be read after a success. It has one entry per BSSID, one for tamrix0042
    // and two for neighbour, so index 2 is the second BSSID of neighbour.
    if (bssResult == 0) {
        QCOMPARE(bss->dwNumberOfItems, DWORD(3));
        QCOMPARE(WlanOps::macText(bss->wlanBssEntries[2].dot11Bssid), QStringLiteral("0A0B0C0D0E10"));
    }
}

// Result 183 is ERROR_ALREADY_EXISTS and 1206 is ERROR_BAD_PROFILE. With either one the store has
// to keep the key it had. Each bad document differs from a good one in a single place, so the
// reason code can be tied to that place.
void TestWlanApi::profileStore_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<bool>("overwrite");
    QTest::addColumn<DWORD>("result");
    QTest::addColumn<DWORD>("reason");
    QTest::addColumn<QString>("key"); // what the stored profile holds afterwards
    const QString kept = QStringLiteral("right-key-1");
    const QString good = WlanOps::profileXml(QStringLiteral("tamrix0042"), QStringLiteral("new-key-22"));
    const QString hex64 = QStringLiteral("00112233445566778899aabbccddeeffAABBCCDDEEFF00112233445566778899");
    // Changes the key type and the key together: a network key has to be 64 hexadecimal digits,
    // and the digits used here mix both letter cases.
    const QString byKey = QString(good).replace("passPhrase", "networkKey").replace("new-key-22", hex64);
    const DWORD schema = WLAN_REASON_CODE_INVALID_PROFILE_SCHEMA;
    const DWORD badKey = WLAN_REASON_CODE_BAD_NETWORK_KEY;
    const DWORD badLength = WLAN_REASON_CODE_BAD_PSK_LENGTH;
    QTest::newRow("replaces") << good << true << DWORD(0) << DWORD(0) << "new-key-22";
    QTest::newRow("refuses to replace") << good << false << DWORD(183) << DWORD(0) << kept;
    QTest::newRow("not well-formed") << QString(good).replace("</SSIDConfig>", "") << true << DWORD(1206)
                                     << schema << kept;
    QTest::newRow("made-up namespace")
        << QString(good).replace(WLAN_PROFILE_NAMESPACE_V1, "urn:schemas-wlan:profile:v1") << true << DWORD(1206)
        << schema << kept;
    // The namespace has to match as a whole; one that merely begins with the right text is
    // refused.
    QTest::newRow("namespace with a character more")
        << QString(good).replace(WLAN_PROFILE_NAMESPACE_V1, WLAN_PROFILE_NAMESPACE_V1 "x") << true << DWORD(1206)
        << schema << kept;
    QTest::newRow("no namespace") << QString(good).replace(" xmlns=\"" WLAN_PROFILE_NAMESPACE_V1 "\"", "") << true
                                  << DWORD(1206) << schema << kept;
    QTest::newRow("passphrase of 8") << WlanOps::profileXml("tamrix0042", "12345678") << true << DWORD(0)
                                     << DWORD(0) << "12345678";
    // Together with the neighbouring rows this fixes the limits of a passphrase: 8 and 63
    // characters are accepted, 7 and 64 are not.
    QTest::newRow("passphrase of 7") << WlanOps::profileXml("tamrix0042", "1234567") << true << DWORD(1206)
                                     << badLength << kept;
    QTest::newRow("passphrase of 63") << WlanOps::profileXml("tamrix0042", QString(63, 'p')) << true << DWORD(0)
                                      << DWORD(0) << QString(63, 'p');
    // The same 64 digits that are valid as a network key are too long as a passphrase, so the
    // declared key type decides which rule applies.
    QTest::newRow("passphrase of 64 hexadecimal digits")
        << QString(byKey).replace("networkKey", "passPhrase") << true << DWORD(1206) << badLength << kept;
    QTest::newRow("network key of 64 hexadecimal digits") << byKey << true << DWORD(0) << DWORD(0) << hex64;
    QTest::newRow("network key of 63 digits") << QString(byKey).replace(hex64, hex64.left(63)) << true
                                              << DWORD(1206) << badKey << kept;
    QTest::newRow("network key of 65 digits") << QString(byKey).replace(hex64, hex64 + "0") << true
                                              << DWORD(1206) << badKey << kept;
    QTest::newRow("network key with a letter past F")
        << QString(byKey).replace(hex64, hex64.left(63) + "g") << true << DWORD(1206) << badKey << kept;
    QTest::newRow("network key as a passphrase would be")
        << QString(good).replace("passPhrase", "networkKey") << true << DWORD(1206) << badKey << kept;
    QTest::newRow("unknown key type") << QString(good).replace("passPhrase", "secret") << true << DWORD(1206)
                                      << DWORD(WLAN_REASON_CODE_UNSUPPORTED_SECURITY) << kept;
    QTest::newRow("unknown security") << QString(good).replace("WPA2PSK", "WEP") << true << DWORD(1206)
                                      << DWORD(WLAN_REASON_CODE_UNSUPPORTED_SECURITY) << kept;
}

void TestWlanApi::profileStore()
{
    QFETCH(QString, xml);
    QFETCH(bool, overwrite);
    QFETCH(DWORD, result);
    QFETCH(DWORD, reason);
    QFETCH(QString, key);
    QVERIFY(m_machine->reset(world()));
    Client c(m_lib);
    // A value that no row expects, so a call that doesn't write the reason code is noticed even
    // where the reason is 0.
    DWORD got = 77;
    const std::u16string doc = xml.toStdU16String();
    QCOMPARE(m_lib.WlanSetProfile(c.handle, &c.guid, 0, doc.c_str(), nullptr, overwrite, nullptr, &got), result);
    // No reason is compared for 183: that result is about the store and not about the document.
    if (result != 183)
        QCOMPARE(got, reason);
    standin::wlan::Profile p;
    QVERIFY(standin::wlan::findProfile(standin::World::read(), "tamrix0042", &p));
    QCOMPARE(p.key, key);
    // The parser on its own judges the bytes the same way.
    standin::wlan::ProfileDocument parsed;
    // The parser doesn't know the store, so a document refused only because the profile exists has
    // to parse without error.
    QCOMPARE(standin::wlan::parseProfileDocument(xml.toUtf8(), &parsed), result == 183 ? DWORD(0) : result);
    QCOMPARE(parsed.reasonCode, reason);
    // A refused document yields no key. For the row that may not replace, the stored key is still
    // right-key-1 while the parser finds new-key-22 in the document; in the other good rows both
    // are the same.
    QCOMPARE(parsed.key, result == 1206 ? QString() : QString(key == QLatin1String("right-key-1") ? "new-key-22" : key));

    // Handed out with the key protected, unless the plain text is asked for.
    const std::u16string name = u"tamrix0042";
    // The key may appear in the text only with the flag set. This also covers the rows that keep
    // the first profile, whose text in the world has the key unprotected.
    for (DWORD flags : {DWORD(0), DWORD(WLAN_PROFILE_GET_PLAINTEXT_KEY)}) {
        WlanOps::Memory<WCHAR> out(m_lib);
        // The call takes a pointer to the flags, so it gets a copy of its own.
        DWORD f = flags;
        QCOMPARE(m_lib.WlanGetProfile(c.handle, &c.guid, name.c_str(), nullptr, out.out(), &f, nullptr), DWORD(0));
        QCOMPARE(QString::fromUtf16(out.get()).contains(p.key), flags != 0);
    }
    WlanOps::Memory<WCHAR> none(m_lib);
    QCOMPARE(m_lib.WlanGetProfile(c.handle, &c.guid, u"missing", nullptr, none.out(), nullptr, nullptr),
             DWORD(ERROR_NOT_FOUND));
}

// Result 87 is ERROR_INVALID_PARAMETER. The XP rows are requests that the older API can't carry
// out: discovery mode and a BSSID list, the latter refused even with a stored profile and a good
// header.
void TestWlanApi::requestChecks_data()
{
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("profile");
    QTest::addColumn<int>("headerType"); // -1: no BSSID list
    QTest::addColumn<DWORD>("result");
    QTest::newRow("vista discovery, pinned") << 6 << 3 << QString() << 0x80 << DWORD(0);
    QTest::newRow("vista: bad list header") << 6 << 3 << QString() << 0x81 << DWORD(87);
    QTest::newRow("xp: no discovery") << 5 << 3 << QString() << -1 << DWORD(87);
    QTest::newRow("xp: no BSSID list") << 5 << 0 << "tamrix0042" << 0x80 << DWORD(87);
    QTest::newRow("profile not stored") << 6 << 0 << "missing" << -1 << DWORD(87);
    QTest::newRow("temporary profile mode") << 6 << 1 << QString() << -1 << DWORD(ERROR_NOT_SUPPORTED);
}

void TestWlanApi::requestChecks()
{
    QFETCH(int, major);
    QFETCH(int, mode);
    QFETCH(QString, profile);
    QFETCH(int, headerType);
    QFETCH(DWORD, result);
    QVERIFY(m_machine->reset(world(major)));
    Client c(m_lib);
    const std::u16string name = profile.toStdU16String();
    // The 9 is the length of "neighbour". That network is open, so the discovery row can join it
    // without a key or a profile.
    DOT11_SSID ssid{9, {'n', 'e', 'i', 'g', 'h', 'b', 'o', 'u', 'r'}};
    DOT11_BSSID_LIST list;
    std::memset(&list, 0, sizeof(list));
    // For a header type of -1 the cast gives 255, which doesn't matter: the list isn't passed in
    // that case.
    list.Header = {UCHAR(headerType), 1, sizeof(DOT11_BSSID_LIST)};
    list.uNumOfEntries = list.uTotalNumOfEntries = 1;
    // The second BSSID of neighbour. The check at the end looks for exactly this one, which shows
    // that the list was obeyed and not just any access point of the network taken.
    std::memcpy(list.BSSIDs[0], "\x0A\x0B\x0C\x0D\x0E\x10", 6);
    WLAN_CONNECTION_PARAMETERS p;
    std::memset(&p, 0, sizeof(p));
    p.wlanConnectionMode = WLAN_CONNECTION_MODE(mode);
    // An empty name has to become null; a pointer to an empty string would still be a name.
    p.strProfile = profile.isEmpty() ? nullptr : name.c_str();
    // Mode 0 takes the network from the profile, so the SSID is given in the other modes only.
    p.pDot11Ssid = mode ? &ssid : nullptr;
    p.pDesiredBssidList = headerType >= 0 ? &list : nullptr;
    p.dot11BssType = dot11_BSS_type_infrastructure;
    QCOMPARE(m_lib.WlanConnect(c.handle, &c.guid, &p, nullptr), result);
    const QList<QJsonObject> lines = WlanTestMachine::journal("wlan.connect");
    // Refused requests are recorded too, with the result that the caller got.
    QCOMPARE(lines.size(), 1);
    QCOMPARE(DWORD(lines.first().value("result").toDouble()), result);
    QVERIFY(QTest::qWaitFor([&] { return m_machine->pendingJobs() == 0; }, 5000));
    if (result == 0)
        QCOMPARE(standin::wlan::currentConnection().bssid, QStringLiteral("0A0B0C0D0E10"));
    else
        QVERIFY(!standin::wlan::currentConnection().connected);
}

// Each row but the first changes one thing that the association relies on. Network 1 is
// "neighbour", counted from 0. No row touches the stored connection itself: it has to count as
// gone because the world around it no longer fits.
void TestWlanApi::connectionLapses_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("connected");
    QTest::newRow("as made") << QString() << QByteArray() << true;
    QTest::newRow("radio off") << "wlan.radio" << QByteArray("false") << false;
    QTest::newRow("service stopped") << "wlan.service.state" << QByteArray("\"stopped\"") << false;
    QTest::newRow("router restarting") << "wlan.networks.1.downUntil" << QByteArray("99999999999999") << false;
    QTest::newRow("router renamed") << "wlan.networks.1.ssid" << QByteArray("\"neighbour2\"") << false;
    QTest::newRow("router secured") << "wlan.networks.1.auth" << QByteArray("\"wpa2psk\"") << false;
    QTest::newRow("interface gone") << "wlan.interfaces" << QByteArray("[]") << false;
}

void TestWlanApi::connectionLapses()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, value);
    QFETCH(bool, connected);
    QVERIFY(m_machine->reset(world()));
    standin::wlan::Connection c;
    // The connection is tied to an interface of this world, so the row that empties the interface
    // list takes away its basis.
    c.interfaceGuid = standin::wlan::interfaces(standin::World::read()).first().guid;
    c.ssid = "neighbour";
    c.bssid = "0A0B0C0D0E10";
    c.profile = "neighbour";
    QVERIFY(standin::wlan::setConnection(c));
    const QString key = standin::wlan::currentConnection().key();
    QVERIFY(!key.isEmpty());
    if (!path.isEmpty())
        QVERIFY(standin::World::set(path, QJsonDocument::fromJson("[" + value + "]").array().first()));
    const standin::wlan::Connection now = standin::wlan::currentConnection();
    QCOMPARE(now.connected, connected);
    QCOMPARE(now.key().isEmpty(), !connected);
    if (connected) {
        QCOMPARE(now.key(), key);
        // The test never set a gateway, so this address has to come from the network entry with
        // the same BSSID.
        QCOMPARE(now.gateway, QStringLiteral("127.0.0.3"));
    }
    // The one line comes from setConnection(). A lapse is found out when the connection is read
    // and adds no line of its own.
    QCOMPARE(WlanTestMachine::journal("wlan.connection").size(), 1);
}

QTEST_GUILESS_MAIN(TestWlanApi)
#include "tst_wlan_api.moc"
