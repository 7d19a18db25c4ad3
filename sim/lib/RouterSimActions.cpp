// The router's SOAP actions: a table from "Service#Action" to what it
// answers and changes. Set actions only stage their change; the commit at
// the end of the configuration session applies them.
#include "sim/lib/RouterSimInternal.h"

#include <standin/machine.h>

#include <QHash>
#include <QJsonArray>

namespace routersim {

namespace {

// Looks up a SOAP call by service and action name, checks the configuration session and runs the
// matching handler on the router. Set handlers write only to r.staged; commit(), reached through
// ConfigurationFinished, moves those values into the live settings and closes the session.
// ConfigurationStarted opens a session with an empty stage, so the order is start, set, finish.
// The caller holds the lock on the router and acts on the wlanCommitted and reboot flags in the
// Result.
enum class Session {
    Any,    // no session needed
    Staged, // an open session with the request's id (unless requireSession is false)
    Open    // an open session, whatever requireSession says
};

// A plain function pointer, so the lambdas in the table cannot capture anything; all they work on
// comes in through the three parameters.
struct Action
{
    Session session;
    void (*run)(Router &r, const SoapCall &call, Result &res);
};

// Tells an argument that was not sent from one sent empty, so that stageWlan() can leave the first
// alone and store the second.
bool hasArg(const Fields &args, const QString &name)
{
    for (const auto &a : args)
        if (a.first == name)
            return true;
    return false;
}

void deviceInfo(Router &r, const SoapCall &, Result &res)
{
    res.fields = {{QStringLiteral("NewModelName"), r.model},
                  {QStringLiteral("NewDescription"), r.description},
                  {QStringLiteral("NewSerialNumber"), r.serial},
                  {QStringLiteral("NewFirmwareVersion"), r.firmware}};
}

// Days stand apart and the rest is padded to two digits: 93784 seconds gives "1 day 02:03:04", and
// 0 gives "0 days 00:00:00".
void sysUpTime(Router &r, const SoapCall &, Result &res)
{
    const qint64 s = r.uptime();
    const qint64 days = s / 86400;
    res.fields = {{QStringLiteral("SysUpTime"), QStringLiteral("%1 %2 %3:%4:%5")
                                                    .arg(days)
                                                    .arg(days == 1 ? QStringLiteral("day") : QStringLiteral("days"))
                                                    .arg((s / 3600) % 24, 2, 10, QLatin1Char('0'))
                                                    .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
                                                    .arg(s % 60, 2, 10, QLatin1Char('0'))}};
}

void wlanInfo(Router &r, const SoapCall &, Result &res)
{
    res.fields = {{QStringLiteral("NewEnable"), QStringLiteral("1")},
                  {QStringLiteral("NewSSIDBroadcast"), QStringLiteral("1")},
                  {QStringLiteral("NewStatus"), QStringLiteral("Up")},
                  {QStringLiteral("NewSSID"), r.ssid},
                  {QStringLiteral("NewRegion"), r.region},
                  {QStringLiteral("NewChannel"), r.channel},
                  {QStringLiteral("NewWirelessMode"), r.wirelessMode},
                  {QStringLiteral("NewBasicEncryptionModes"),
                   r.secured() ? QStringLiteral("WPA2") : QStringLiteral("None")},
                  {QStringLiteral("NewWPAEncryptionModes"), r.secured() ? r.security : QStringLiteral("None")},
                  {QStringLiteral("NewWLANMACAddress"), r.mac}};
}

// Adds to what the session has already staged, so a second call that sends only NewChannel keeps
// the SSID from the first. Security and passphrase are replaced by each call, and without security
// the passphrase is emptied.
void stageWlan(Router &r, const SoapCall &call, bool secure)
{
    QJsonObject wlan = r.staged.value(QStringLiteral("wlan")).toObject();
    for (const char *f : {"NewSSID", "NewRegion", "NewChannel", "NewWirelessMode"})
        if (hasArg(call.args, QLatin1String(f)))
            wlan.insert(QLatin1String(f), argOf(call.args, QLatin1String(f)));
    // Written even when no other argument came, so the staged object is not empty and commit()
    // counts it as a WiFi change.
    wlan.insert(QStringLiteral("security"),
                secure ? argOf(call.args, QStringLiteral("NewWPAEncryptionModes")) : QStringLiteral("None"));
    wlan.insert(QStringLiteral("passphrase"), secure ? argOf(call.args, QStringLiteral("NewWPAPassphrase")) : QString());
    r.staged.insert(QStringLiteral("wlan"), wlan);
}

// Every argument goes into the stored WAN settings.
void stageWan(Router &r, const SoapCall &call, const QString &connectionType)
{
    // Starts from a new object, so a later WAN call replaces an earlier one entirely, unlike
    // stageWlan(). If an argument name is repeated, the last value stays.
    QJsonObject w{{QStringLiteral("ConnectionType"), connectionType}};
    for (const auto &x : call.args)
        w.insert(x.first, x.second);
    r.staged.insert(QStringLiteral("wan"), w);
}

// Applies the staged changes; true when the WiFi changed.
bool commit(Router &r)
{
    QStringList changed;
    const QJsonObject wlan = r.staged.value(QStringLiteral("wlan")).toObject();
    if (!wlan.isEmpty()) {
        // Maps argument names to the router's own fields. A name that was not staged leaves its
        // field at the current value.
        const QList<QPair<const char *, QString *>> kept = {{"NewSSID", &r.ssid},
                                                             {"NewRegion", &r.region},
                                                             {"NewChannel", &r.channel},
                                                             {"NewWirelessMode", &r.wirelessMode}};
        for (const auto &k : kept)
            if (wlan.contains(QLatin1String(k.first)))
                *k.second = wlan.value(QLatin1String(k.first)).toString();
        r.security = wlan.value(QStringLiteral("security")).toString();
        // Only an empty mode gets the default. An open network is staged as "None", which is not
        // empty and stays as it is.
        if (r.security.isEmpty())
            r.security = QStringLiteral("WPA2-PSK");
        r.passphrase = wlan.value(QStringLiteral("passphrase")).toString();
        changed << QStringLiteral("wlan");
    }
    // Tests for the key and not for its value, so a password deliberately set to empty is applied
    // too.
    if (r.staged.contains(QStringLiteral("adminPassword"))) {
        r.adminPassword = r.staged.value(QStringLiteral("adminPassword")).toString();
        changed << QStringLiteral("adminPassword");
    }
    if (r.staged.contains(QStringLiteral("wan"))) {
        r.wan = r.staged.value(QStringLiteral("wan")).toObject();
        changed << QStringLiteral("wan");
    }
    // Ends the session along with the stage: while the router requires sessions, the next set
    // action gets 401 until ConfigurationStarted is called again.
    r.staged = QJsonObject();
    r.sessionOpen = false;
    standin::journal(QStringLiteral("routersim.commit"),
                     {{QStringLiteral("router"), r.address},
                      {QStringLiteral("changes"), QJsonArray::fromStringList(changed)}});
    // wlan is a copy taken before the stage was cleared, so it still tells whether WiFi settings
    // were staged.
    return !wlan.isEmpty();
}

// Built once, on the first call. Keys are compared exactly, including case, so
// "DeviceInfo#getinfo" is not found.
const QHash<QString, Action> &actions()
{
    static const QHash<QString, Action> t = {
        {QStringLiteral("DeviceInfo#GetInfo"), {Session::Any, deviceInfo}},
        {QStringLiteral("DeviceInfo#GetSysUpTime"), {Session::Any, sysUpTime}},
        {QStringLiteral("WLANConfiguration#GetInfo"), {Session::Any, wlanInfo}},
        {QStringLiteral("WLANConfiguration#GetWPASecurityKeys"),
         {Session::Any,
          [](Router &r, const SoapCall &, Result &res) {
              res.fields = {{QStringLiteral("NewWPAPassphrase"), r.passphrase}};
          }}},
        {QStringLiteral("WLANConfiguration#SetWLANNoSecurity"),
         {Session::Staged, [](Router &r, const SoapCall &call, Result &) { stageWlan(r, call, false); }}},
        {QStringLiteral("WLANConfiguration#SetWLANWPAPSKByPassphrase"),
         {Session::Staged, [](Router &r, const SoapCall &call, Result &) { stageWlan(r, call, true); }}},
        {QStringLiteral("LANConfigSecurity#GetInfo"),
         {Session::Any,
          [](Router &r, const SoapCall &, Result &res) {
              res.fields = {{QStringLiteral("NewPassword"), r.adminPassword}};
          }}},
        {QStringLiteral("LANConfigSecurity#SetConfigPassword"),
         {Session::Staged,
          [](Router &r, const SoapCall &call, Result &) {
              r.staged.insert(QStringLiteral("adminPassword"), argOf(call.args, QStringLiteral("NewPassword")));
          }}},
        {QStringLiteral("DeviceConfig#ConfigurationStarted"),
         {Session::Any,
          [](Router &r, const SoapCall &call, Result &) {
              const QString id = argOf(call.args, QStringLiteral("NewSessionID"));
              r.sessionOpen = true;
              // The id in the argument wins over the one in the envelope header. Later calls are
              // matched against it by their header id.
              r.sessionId = id.isEmpty() ? call.sessionId : id;
              // Starting again in the middle of a session throws away what was staged so far.
              r.staged = QJsonObject();
          }}},
        {QStringLiteral("DeviceConfig#ConfigurationFinished"),
         {Session::Open,
          [](Router &r, const SoapCall &call, Result &res) {
              // The stage is committed whatever NewStatus says; that argument only decides whether
              // the router restarts afterwards.
              res.wlanCommitted = commit(r);
              res.reboot = argOf(call.args, QStringLiteral("NewStatus")) == QLatin1String("RebootRequired");
          }}},
        {QStringLiteral("WANIPConnection#SetIPInterfaceInfo"),
         {Session::Staged, [](Router &r, const SoapCall &call, Result &) { stageWan(r, call, QStringLiteral("Static")); }}},
        {QStringLiteral("WANIPConnection#SetConnectionType"),
         {Session::Staged,
          [](Router &r, const SoapCall &call, Result &) {
              stageWan(r, call, argOf(call.args, QStringLiteral("NewConnectionType")));
          }}},
        {QStringLiteral("WANIPConnection#SetSmartWizardDetection"),
         {Session::Any,
          [](Router &r, const SoapCall &, Result &res) {
              // Returns the detected connection type without staging anything, so it needs no
              // session in spite of its name.
              res.fields = {{QStringLiteral("NewConnectionType"), r.wanDetect}};
          }}},
    };
    return t;
}

} // namespace

// Gives 501 for a name not in the table and 401 when the session does not fit; in both cases no
// handler runs and the router is unchanged. The handlers leave res.code alone, so a call that gets
// through keeps the code a new Result starts with.
Result runAction(Router &r, const QString &service, const SoapCall &call)
{
    Result res;
    const auto it = actions().constFind(service + QLatin1Char('#') + call.action);
    if (it == actions().constEnd()) {
        res.code = QStringLiteral("501");
        return res;
    }
    // With requireSession off this is true for any id, so set actions pass even without a session.
    // An Open action still needs sessionOpen: ConfigurationFinished without a start gives 401, but
    // once started, any id may finish it.
    const bool sessionOk = !r.requireSession || (r.sessionOpen && call.sessionId == r.sessionId);
    if ((it->session == Session::Staged && !sessionOk) || (it->session == Session::Open && (!r.sessionOpen || !sessionOk))) {
        res.code = QStringLiteral("401");
        return res;
    }
    it->run(r, call, res);
    return res;
}

} // namespace routersim
