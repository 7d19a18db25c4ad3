// The WLAN side of the simulated machine as the world document describes
// it ("wlan" section): service, radio, interfaces, visible networks, stored
// profiles and the current connection. libwlanapi, standin-ctl and the other
// areas of the stand-in (adapters, the router simulator) all read it here,
// so that every process applies the same rules.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

namespace standin {
namespace wlan {

struct Interface
{
    QUuid guid;
    QString description;
};

struct Network
{
    int index = -1; // position in wlan.networks
    QString ssid;
    QStringList bssids; // 12 upper-case hexadecimal digits each
    bool secured = false;
    QString key;
    QString gateway;
    int signal = 80; // 0..100
};

struct Profile
{
    QString name;
    QString ssid;
    bool secured = false;
    QString key;
    QString xml;
};

struct Connection
{
    bool connected = false;
    QUuid interfaceGuid;
    QString ssid;
    QString bssid;
    QString profile;
    int mode = 0; // connection mode of the request that made it
    bool secured = false;
    QString gateway; // the connected network's gateway address
    int signal = 0;
    qint64 since = 0; // ms since the epoch when it was made

    // Changes whenever the association changes (made, dropped, moved to
    // another access point or re-made); empty while not connected.
    QString key() const;
};

enum class ServiceState { Running, Stopped, StartPending };

ServiceState serviceState(const QJsonObject &world, qint64 now);
bool radioOn(const QJsonObject &world);
// Windows major version of the machine (5 is Windows XP).
int windowsMajor(const QJsonObject &world);
QList<Interface> interfaces(const QJsonObject &world);
// Networks in range now: not hidden, not inside a restart (downUntil).
QList<Network> visibleNetworks(const QJsonObject &world, qint64 now);
QList<Profile> profiles(const QJsonObject &world);
bool findProfile(const QJsonObject &world, const QString &name, Profile *out);
// wlan.connection as it holds now: it lapses while the service is down, the
// radio is off, its interface is gone or its access point is out of range,
// renamed or re-secured.
Connection connection(const QJsonObject &world, qint64 now);
// The same for the world as it is on disk at this moment.
Connection currentConnection();

// Writes wlan.connection (since = now) and journals "wlan.connection".
bool setConnection(const Connection &c);
// Removes wlan.connection when present; journals the drop with the reason.
bool clearConnection(quint32 reason);

// An SSID is up to 32 bytes, not always UTF-8. As text (world, profiles,
// journal) valid UTF-8 stands as its characters and every other byte as the
// lone surrogate U+DC00 + byte, "\udcNN" in JSON: the system's own
// convention, so both sides name the same network.
QByteArray ssidBytes(const QString &ssid);
QString ssidText(const QByteArray &bytes);

QString macText(const unsigned char *six);
bool parseMac(const QString &text, unsigned char *six);
QString normalisedMac(const QString &text); // empty when not a MAC

// Stores or replaces a profile by name; false when overwrite is off and the
// name exists.
bool storeProfile(const Profile &profile, bool overwrite);
bool removeProfile(const QString &name);

// How a connect request ends, decided from the world and its script.
struct ConnectPlan
{
    enum Outcome { Success, Fail, Disconnect, Silence };
    Outcome outcome = Fail;
    quint32 reason = 0;
    qint64 delayMs = 0; // before the attempt completes (machine time, unscaled)
    Connection target;  // the connection a success makes
};
struct ConnectRequest
{
    QUuid interfaceGuid;
    int mode = 0;
    QString profile;          // profile mode
    QByteArray ssid;          // discovery modes
    QStringList pinnedBssids; // empty: any access point
};
// Consumes one scripted outcome of the target network (or of wlan.connect).
ConnectPlan planConnect(const ConnectRequest &request);
// When an attempt starts, the association it replaces (on the same
// interface, with another network, access point or profile) ends at once;
// an attempt that stays silent replaces nothing. True with *old when one
// ended.
bool endReplacedAssociation(const ConnectPlan &plan, Connection *old);
// At completion time: a success still needs its access point in range.
// Applies the result to the world and returns the outcome that happened.
ConnectPlan completeConnect(const ConnectPlan &plan);

} // namespace wlan
} // namespace standin

// Counters exported by libwlanapi.so for tests (resolve them by name with
// QLibrary("wlanapi")): blocks handed out and not yet freed, open client
// handles, frees of pointers the API never handed out, callbacks running,
// connection attempts and notifications still to come.
extern "C" {
typedef int (*StandinWlanCounter)();
}
#define STANDIN_WLAN_LIVE_BLOCKS "StandinWlanLiveBlocks"
#define STANDIN_WLAN_LIVE_CLIENTS "StandinWlanLiveClients"
#define STANDIN_WLAN_BAD_FREES "StandinWlanBadFrees"
#define STANDIN_WLAN_CALLBACKS_RUNNING "StandinWlanCallbacksRunning"
#define STANDIN_WLAN_PENDING_JOBS "StandinWlanPendingJobs"
