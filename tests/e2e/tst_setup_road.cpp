// The whole first-time set-up as a person walks it: the program, the router
// simulator and the HTTP server run as processes of one simulated machine,
// and the clicks and keys reach the window through the X server.
#include "tests/support/TestMachine.h"

#include "sim/lib/SimHttp.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

namespace {

// Shortens the router's restart and the pages' delays; clicks stay real.
const char kTimeScale[] = "0.2";
// Given to the router simulator as its address and compared at the end with the BSSID the PC is
// joined to and with RouterMac in the settings, so these places must keep one spelling.
const QString kMac = QStringLiteral("A0B1C2D3E4F5");
const QString kWifiPassword = QStringLiteral("plum-orchard-42");
// Default limit of one awaited step in real milliseconds. ZAVMO_TIME_SCALE does not shorten it.
const int kStepMs = 60000;

// Button and field centres of the popup forms (600 by 300).
const QPoint kYesButton(245, 236); // NewRouterConfirm yes, WlanSetupGuide now, RouterWlanSecurity OK
const QPoint kNextButton(485, 236); // RouterSetupWelcome next
const QPoint kOkButton(300, 236);   // RouterSetupComplete OK
// Like the buttons, these points count from the popup's top left corner; click() turns them into
// screen positions.
const QPoint kPassword1(300, 126);
const QPoint kPassword2(300, 176);

// A file that cannot be opened reads as empty, so the log can be polled before the program has
// created it.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// One object per non-blank line. A line that does not parse becomes an empty object, and its
// fields then read as empty or false.
QList<QJsonObject> readJsonLines(const QString &path)
{
    QList<QJsonObject> out;
    for (const QByteArray &line : readFile(path).split('\n'))
        if (!line.trimmed().isEmpty())
            out.append(QJsonDocument::fromJson(line).object());
    return out;
}

// The arguments are recorded as an array of [name, value] pairs. The first pair of that name wins,
// and a missing name gives an empty string.
QString arg(const QJsonObject &request, const QString &name)
{
    for (const QJsonValue &pair : request.value(QStringLiteral("args")).toArray())
        if (pair.toArray().at(0).toString() == name)
            return pair.toArray().at(1).toString();
    return QString();
}

// The processes are members, not locals of the test: a failed QVERIFY returns from the test
// function at once, and cleanup() must still reach them.
class SetupRoad : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void walksTheSetupToNormalOperation();

private:
    // Counts occurrences in the whole log, read afresh on each call. A caller interested in a new
    // occurrence has to take the count first and compare with it.
    int seen(const QString &line) const { return QString::fromUtf8(readFile(m_log)).count(line); }
    // True once the line stands in the log more than "before" times. With the default 0, a line
    // logged before the call counts too, so a step that finished early is not missed.
    bool await(const QString &line, int before = 0, int ms = kStepMs) const;
    bool xdotool(const QStringList &args, QByteArray *out = nullptr) const;
    bool locateWindow();
    bool click(QPoint at) const;
    bool typeInto(QPoint at, const QString &text) const;

    QString m_root;
    QString m_log;
    QProcessEnvironment m_env;
    // Screen rectangle of the main window, filled by locateWindow(). click() computes from it, so
    // it has to be found before the first click.
    QRect m_window;
    QProcess m_zavmo;
    QProcess m_router;
    QProcess m_http;
};

void SetupRoad::initTestCase()
{
    // A skip here in initTestCase() skips the whole test, as no step can be walked without clicks
    // and keys.
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        QSKIP("xdotool is not installed (tools/install-deps.sh installs it)");
    m_root = TestMachine::root();
    m_log = m_root + QStringLiteral("/Users/User/AppData/Local/Temp/zavmo.log");
    m_env = TestMachine::environment(m_root);
    m_env.insert(QStringLiteral("ZAVMO_TIME_SCALE"), QString::fromLatin1(kTimeScale));
    m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_root + QStringLiteral("/runtime"));
    QDir().mkpath(m_root + QStringLiteral("/runtime"));
    // The XDG rules ask for a runtime directory that its owner alone can access, and Qt checks
    // this. The directory has to exist before its permissions can be set.
    QFile::setPermissions(m_root + QStringLiteral("/runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                                  QFileDevice::ExeOwner);
}

void SetupRoad::cleanup()
{
    // After a passed walk the program has already quit and this block is skipped. After a failure
    // it is asked to quit and is killed if it has not ended within 10 s.
    if (m_zavmo.state() != QProcess::NotRunning) {
        QProcess::execute(TestMachine::binDir() + QStringLiteral("/standin-ctl"), {QStringLiteral("quit")});
        if (!m_zavmo.waitForFinished(10000))
            m_zavmo.kill();
        m_zavmo.waitForFinished(5000);
    }
    TestMachine::stopProcesses({&m_router, &m_http});
}

bool SetupRoad::await(const QString &line, int before, int ms) const
{
    // The wait also stops when the program ends, so a crash does not cost the full limit. That is
    // why the count is tested again: with before = 1, one line in the log and the program gone,
    // the wait succeeds but the result is false. qWaitFor also runs the event loop, through which
    // the process state is updated.
    return QTest::qWaitFor([&] { return seen(line) > before || m_zavmo.state() == QProcess::NotRunning; }, ms) &&
           seen(line) > before;
}

bool SetupRoad::xdotool(const QStringList &args, QByteArray *out) const
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    // Also false when xdotool could not be started. A call that hangs is killed and reaped, so
    // that QProcess is not destroyed while it runs.
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished(2000);
        return false;
    }
    if (out)
        *out = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Without a window manager the window sits where Qt put it.
bool SetupRoad::locateWindow()
{
    QByteArray ids;
    if (!xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                  QString::number(m_zavmo.processId())},
                 &ids))
        return false;
    // The search prints one window id per line; the final line break leaves an empty entry, which
    // is skipped. A window whose geometry cannot be read is passed over as well.
    for (const QByteArray &id : ids.split('\n')) {
        QByteArray shell;
        if (id.trimmed().isEmpty() ||
            !xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), QString::fromLatin1(id)}, &shell))
            continue;
        QMap<QByteArray, int> v;
        // The output has lines such as WIDTH=800, which become key and number. A key that is
        // absent later reads as 0, so an incomplete answer fails the size test below.
        for (const QByteArray &kv : shell.split('\n')) {
            const int eq = kv.indexOf('=');
            if (eq > 0)
                v.insert(kv.left(eq), kv.mid(eq + 1).toInt());
        }
        const QRect r(v.value("X"), v.value("Y"), v.value("WIDTH"), v.value("HEIGHT"));
        // The first window large enough to hold the 600 by 300 popup is taken; smaller windows of
        // the same process are ignored.
        if (r.width() >= 600 && r.height() >= 300) {
            m_window = r;
            return true;
        }
    }
    return false;
}

// A point of the popup, which the client area centres in the window.
bool SetupRoad::click(QPoint at) const
{
    // For a window at (100, 50) of 800 by 500, the popup starts 100 right and 100 down inside it,
    // so kYesButton (245, 236) is clicked at (445, 386).
    const int x = m_window.x() + (m_window.width() - 600) / 2 + at.x();
    const int y = m_window.y() + (m_window.height() - 300) / 2 + at.y();
    // One xdotool call moves, pauses and presses in that order, so the pointer is over the button
    // for a moment before the click.
    const bool ok = xdotool({QStringLiteral("mousemove"), QString::number(x), QString::number(y), QStringLiteral("sleep"),
                             QStringLiteral("0.1"), QStringLiteral("click"), QStringLiteral("1")});
    QTest::qWait(300); // lets the page react before the next input; not a wait for a result
    return ok;
}

bool SetupRoad::typeInto(QPoint at, const QString &text) const
{
    // The click gives the field the focus. Its content is then selected and deleted, so a repeated
    // round replaces the text and does not append to it. The "--" ends the options, so a text with
    // a leading dash would still be typed.
    return click(at) && xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")}) &&
           xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("--"), text});
}

void SetupRoad::walksTheSetupToNormalOperation()
{
    // The PC: Windows 7, one WLAN adapter, the service running. The router
    // simulator adds its WiFi to the world.
    {
        // Written before any simulated process starts. The enclosing block closes the file, which
        // flushes it to disk before the others read it.
        QFile world(m_root + QStringLiteral("/world.json"));
        QVERIFY(world.open(QIODevice::WriteOnly | QIODevice::Truncate));
        world.write("{\"windows\": {\"major\": 6, \"minor\": 1, \"build\": 7601}, \"user\": {\"admin\": true}, "
                    "\"elevation\": {\"answer\": \"accept\"}, "
                    "\"wlan\": {\"service\": {\"state\": \"running\"}, \"radio\": true, "
                    "\"interfaces\": [{\"guid\": \"{6B2F4E1A-93C7-4D58-A0E2-5F17C3B9D864}\", "
                    "\"description\": \"Simulated Wireless Network Adapter\"}], "
                    "\"networks\": [], \"profiles\": []}}");
    }

    const QString prefix = SimAddress::blockPrefix();
    const QString httpRecord = m_root + QStringLiteral("/http.jsonl");
    // Port 0 lets the system choose a free port, so the real address is only known from the
    // server's ready line, parsed below. The record file later shows which paths were requested.
    QVERIFY2(TestMachine::startSim(m_http, m_env, QStringLiteral("zavmo-httpsim"),
                      {QStringLiteral("--listen"), prefix + QStringLiteral("250:0"), QStringLiteral("--record"),
                       httpRecord, QStringLiteral("--rule"),
                       QStringLiteral("{\"path\":\"*\",\"contentType\":\"text/plain\",\"body\":\"online\"}"),
                       QStringLiteral("--rule"), QStringLiteral("{\"path\":\"/k7045/cn/*\",\"status\":404}")}),
             "the HTTP server did not start");
    const QRegularExpressionMatch listen =
        QRegularExpression(QStringLiteral("\"listen\":\\[\"([0-9.]+:[0-9]+)\"\\]"))
            .match(QString::fromUtf8(m_http.property("readyLine").toByteArray()));
    QVERIFY(listen.hasMatch());
    const QString http = listen.captured(1);

    // Another process of this block may hold an address: take the next one.
    const QString routerRecord = m_root + QStringLiteral("/router.jsonl");
    QString router;
    // Tries the host numbers 2 to 5 and stops at the first on which the simulator starts; "router"
    // stays empty if all four fail.
    for (int i = 2; i < 6 && router.isEmpty(); ++i) {
        const QString address = prefix + QString::number(i);
        const QJsonObject config{{"address", address}, {"mac", kMac}, {"ssid", "tamrix_new"}, {"wanDetect", "DHCP"}};
        if (TestMachine::startSim(m_router, m_env, QStringLiteral("zavmo-routersim"),
                     {QStringLiteral("--router"), QString::fromUtf8(QJsonDocument(config).toJson(QJsonDocument::Compact)),
                      QStringLiteral("--record"), routerRecord}))
            router = address;
    }
    QVERIFY2(!router.isEmpty(), "the router simulator did not start");

    {
        QDir().mkpath(m_root + QStringLiteral("/Users/Public"));
        // The program is pointed at the simulators before it starts. Update and internet check
        // share one HTTP server, so the requests are later told apart by path.
        QSettings s(m_root + QStringLiteral("/Users/Public/TamrixConfig.ini"), QSettings::IniFormat);
        s.setValue(QStringLiteral("Config/RouterHostName"), router + QStringLiteral(":5000"));
        s.setValue(QStringLiteral("Config/UpdateHost"), http);
        s.setValue(QStringLiteral("Config/InternetCheckHost"), http);
        // Writes the file now, so that status() reports a failed write here and the program finds
        // the values at its start.
        s.sync();
        QCOMPARE(s.status(), QSettings::NoError);
    }

    m_zavmo.setProcessEnvironment(m_env);
    m_zavmo.setProcessChannelMode(QProcess::ForwardedChannels);
    m_zavmo.start(TestMachine::binDir() + QStringLiteral("/zavmo"), {});
    QVERIFY(m_zavmo.waitForStarted(10000));
    QVERIFY2(await(QStringLiteral("main window shown")), "the window did not show");
    // The log line gives no position, and the window may not be visible to the X search yet, so
    // the search is repeated until it succeeds.
    QVERIFY(QTest::qWaitFor([&] { return locateWindow(); }, 20000));

    // Start-up question, then the welcome page. The welcome page has nothing
    // where Yes was, so the pair is repeated until the WLAN search runs.
    for (int i = 0; i < 8 && !seen(QStringLiteral("searchSsid result")); ++i) {
        QVERIFY(click(kYesButton));
        QVERIFY(click(kNextButton));
        // The result is ignored on purpose: the loop condition looks at the log again, and the
        // check after the loop decides.
        await(QStringLiteral("searchSsid result"), 0, 2000);
    }
    QVERIFY2(seen(QStringLiteral("searchSsid result")) > 0, "the WLAN search did not start");

    // Detection, renaming, WAN detection, WAN save with the router's restart
    // and the internet check run by themselves up to the WiFi guide.
    QVERIFY2(await(QStringLiteral("changeWifiName result: 0")), "the WiFi was not renamed");
    QVERIFY2(await(QStringLiteral("Conn type: DHCP")), "the WAN detection did not answer");
    // Twice the usual limit, as several automatic steps, among them the router's restart, can lie
    // before this line.
    QVERIFY2(await(QStringLiteral("checkInternet result: 0"), 0, 2 * kStepMs), "the internet check did not pass");

    // "Set it now", the password twice, OK (where "now" was).
    const int reconnects = seen(QStringLiteral("reconnect OK!"));
    for (int i = 0; i < 5 && !seen(QStringLiteral("Now call changeRouterWifiPassword")); ++i) {
        QVERIFY(click(kYesButton));
        QVERIFY(typeInto(kPassword1, kWifiPassword));
        QVERIFY(typeInto(kPassword2, kWifiPassword));
        QVERIFY(click(kYesButton));
        await(QStringLiteral("Now call changeRouterWifiPassword"), 0, 2000);
    }
    QVERIFY2(seen(QStringLiteral("Now call changeRouterWifiPassword")) > 0, "the WiFi password was not taken");
    QVERIFY2(await(QStringLiteral("changeRouterWifiPassword result: 0")), "the WiFi was not secured");
    QVERIFY2(await(QStringLiteral("reconnect OK!"), reconnects), "the PC did not join the secured WiFi");

    // The completion page's OK begins normal operation: the presence check pings the router.
    const int checks = seen(QStringLiteral("checkResult true"));
    for (int i = 0; i < 5 && seen(QStringLiteral("checkResult true")) == checks; ++i) {
        QVERIFY(click(kOkButton));
        await(QStringLiteral("checkResult true"), checks, 2000);
    }
    QVERIFY2(seen(QStringLiteral("checkResult true")) > checks, "normal operation did not begin");

    // What the router was asked and what it keeps.
    QString name;
    bool wanSaved = false;
    bool secured = false;
    // The record is read in order, and only executed requests count. The request that sets the
    // name must come before the one that secures the WiFi, since the latter has to carry the same
    // name.
    for (const QJsonObject &r : readJsonLines(routerRecord)) {
        if (!r.value(QStringLiteral("executed")).toBool())
            continue;
        const QString action = r.value(QStringLiteral("action")).toString();
        if (action == QLatin1String("SetWLANNoSecurity"))
            name = arg(r, QStringLiteral("NewSSID"));
        if (action == QLatin1String("SetConnectionType") || action == QLatin1String("SetIPInterfaceInfo"))
            wanSaved = true;
        if (action == QLatin1String("SetWLANWPAPSKByPassphrase")) {
            QCOMPARE(arg(r, QStringLiteral("NewSSID")), name);
            QCOMPARE(arg(r, QStringLiteral("NewWPAPassphrase")), kWifiPassword);
            secured = true;
        }
    }
    // The simulator began as "tamrix_new", which does not match, while a name like "tamrix0042"
    // does. Without an executed renaming request the name is empty and fails too.
    QVERIFY2(QRegularExpression(QStringLiteral("^tamrix\\d{4}$")).match(name).hasMatch(), qPrintable(name));
    QVERIFY(wanSaved);
    QVERIFY(secured);

    // The record shows what was asked; this asks the running simulator what it now holds. An
    // answer that cannot be parsed gives an empty object, and the SSID comparison fails.
    QProcess ctl;
    ctl.start(TestMachine::binDir() + QStringLiteral("/zavmo-routersim"),
              {QStringLiteral("ctl"), m_root + QStringLiteral("/.objects/routersim.ctl"), QStringLiteral("get"), router});
    QVERIFY(ctl.waitForFinished(10000));
    const QJsonObject state = QJsonDocument::fromJson(ctl.readAllStandardOutput()).object().value("router").toObject();
    QCOMPARE(state.value(QStringLiteral("ssid")).toString(), name);
    QCOMPARE(state.value(QStringLiteral("passphrase")).toString(), kWifiPassword);
    QCOMPARE(state.value(QStringLiteral("wan")).toObject().value(QStringLiteral("ConnectionType")).toString(),
             QStringLiteral("DHCP"));
    QVERIFY(!state.value(QStringLiteral("session")).toObject().value(QStringLiteral("open")).toBool());

    // The PC is associated to the renamed, secured WiFi by the profile of that name.
    const QJsonObject wlan =
        QJsonDocument::fromJson(readFile(m_root + QStringLiteral("/world.json"))).object().value("wlan").toObject();
    const QJsonObject connection = wlan.value(QStringLiteral("connection")).toObject();
    QCOMPARE(connection.value(QStringLiteral("ssid")).toString(), name);
    QCOMPARE(connection.value(QStringLiteral("bssid")).toString(), kMac);
    QCOMPARE(connection.value(QStringLiteral("profile")).toString(), name);
    bool networkRenamed = false;
    // The network is looked up by the router's BSSID, as its name has changed. If no entry carries
    // it, the flag stays false.
    for (const QJsonValue &n : wlan.value(QStringLiteral("networks")).toArray())
        if (n.toObject().value(QStringLiteral("bssids")).toArray().contains(kMac))
            networkRenamed = n.toObject().value(QStringLiteral("ssid")).toString() == name &&
                             n.toObject().value(QStringLiteral("auth")).toString() == QLatin1String("wpa2psk");
    QVERIFY(networkRenamed);

    // The internet check reached the HTTP server.
    bool checked = false;
    // One request outside /k7045/ is enough. Requests below that path are not counted, as they do
    // not belong to the internet check.
    for (const QJsonObject &r : readJsonLines(httpRecord))
        checked = checked || !r.value(QStringLiteral("target")).toString().startsWith(QLatin1String("/k7045/"));
    QVERIFY(checked);

    // The quit broadcast ends the program cleanly; its settings name the router.
    QCOMPARE(QProcess::execute(TestMachine::binDir() + QStringLiteral("/standin-ctl"), {QStringLiteral("quit")}), 0);
    QVERIFY(m_zavmo.waitForFinished(30000));
    QCOMPARE(m_zavmo.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_zavmo.exitCode(), 0);
    // Read after the program has ended, so its last saved values are included. The raw text is
    // kept beside the parsed settings because the password must appear nowhere in the file, under
    // whatever key.
    const QByteArray settingsText = readFile(m_root + QStringLiteral("/Users/Public/TamrixConfig.ini"));
    QSettings settings(m_root + QStringLiteral("/Users/Public/TamrixConfig.ini"), QSettings::IniFormat);
    QCOMPARE(settings.value(QStringLiteral("Config/RouterMac")).toString(), kMac);
    QCOMPARE(settings.value(QStringLiteral("Config/WlanProfileName")).toString(), name);
    // A value must be stored for the password, yet neither the settings file nor the log may
    // contain its plain text.
    QVERIFY(!settings.value(QStringLiteral("Config/WifiPassword")).toString().isEmpty());
    QVERIFY(!settingsText.contains(kWifiPassword.toUtf8()));
    QVERIFY(!readFile(m_log).contains(kWifiPassword.toUtf8()));
}

} // namespace

// The test itself needs no GUI application, as it has no window: it only starts processes, reads
// files and sends input through xdotool.
QTEST_GUILESS_MAIN(SetupRoad)
#include "tst_setup_road.moc"
