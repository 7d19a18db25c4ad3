// Entry points of the simulated Native WiFi API. Every call reads the world
// afresh, so a change made by another process (standin-ctl, the router
// simulator) is seen at the next call.
#include "standin/wlanapi/wlan_service.h"

#include <standin/machine.h>
#include <standin/wlan_world.h>
#include <wlanapi.h>
#include <standin/wlanprofile.h>

#include <QCryptographicHash>
#include <QJsonArray>
#include <QRegularExpression>

#include <cstring>

using namespace standin;
using wlansim::Service;

namespace {

// WlanSetProfile answers with this when the store doesn't take the profile.
const DWORD kErrorAlreadyExists = 183;

// A snapshot taken once per API call: the world and the time are read when the object is built, so
// the checks and the answer of one call agree even if another process changes the world meanwhile.
struct Call
{
    QJsonObject world = World::read();
    qint64 now = nowMs();
    // Windows XP has major version 5, Vista 6. Several entry points below accept less, or answer
    // with another code, when this is true.
    bool xp() const { return wlan::windowsMajor(world) <= 5; }
    bool serviceUp() const { return wlan::serviceState(world, now) == wlan::ServiceState::Running; }
    // wlan.fail.<function>: an error code the next calls of that function return.
    DWORD injected(const char *function) const
    {
        // A missing object or field reads as undefined and ends as ERROR_SUCCESS, which callers
        // take as "carry on". With WlanConnect set to 5 under wlan.fail, WlanConnect returns 5; a
        // value that isn't a number is ignored.
        const QJsonValue v = world.value(QStringLiteral("wlan")).toObject().value(QStringLiteral("fail")).toObject().value(
            QLatin1String(function));
        return v.isDouble() ? DWORD(v.toDouble()) : DWORD(ERROR_SUCCESS);
    }
    // A null guid counts as not found, so callers may dereference the pointer once this has
    // returned true. Leave out as null to test for existence alone.
    bool findInterface(const GUID *guid, wlan::Interface *out = nullptr) const
    {
        if (!guid)
            return false;
        const QUuid u = wlansim::toUuid(*guid);
        for (const wlan::Interface &i : wlan::interfaces(world)) {
            if (i.guid == u) {
                if (out)
                    *out = i;
                return true;
            }
        }
        return false;
    }
};

// Handle, reserved pointer and service, in the order the service checks them.
DWORD checkClient(HANDLE handle, PVOID reserved, const Call &call)
{
    // A bad handle is reported ahead of a stopped service, so a caller with both problems sees
    // ERROR_INVALID_HANDLE.
    if (!Service::instance().isClient(handle))
        return ERROR_INVALID_HANDLE;
    if (reserved)
        return ERROR_INVALID_PARAMETER;
    if (!call.serviceUp())
        return ERROR_SERVICE_NOT_ACTIVE;
    return ERROR_SUCCESS;
}

// The capacity counts characters including the terminator and must be at least 1, or capacity - 1
// would wrap round. Longer text is cut: with capacity 4, "Office" becomes "Off" and the
// terminator.
void copyWide(WCHAR *out, size_t capacity, const QString &text)
{
    const std::u16string w = text.toStdU16String();
    const size_t n = std::min(w.size(), capacity - 1);
    std::memcpy(out, w.data(), n * sizeof(WCHAR));
    out[n] = 0;
}

// An SSID is counted bytes without a terminator, so the length field is what tells a reader where
// it ends. Longer input is cut to the array's size.
void fillSsid(DOT11_SSID &out, const QByteArray &ssid)
{
    const QByteArray s = ssid.left(int(DOT11_SSID_MAX_LENGTH));
    out.uSSIDLength = ULONG(s.size());
    std::memcpy(out.ucSSID, s.constData(), size_t(s.size()));
}

// The length comes from the caller and may exceed the array. WlanConnect calls this for its
// journal line before it has checked the length, so the limit must be applied here.
QByteArray ssidBytes(const DOT11_SSID &s)
{
    return QByteArray(reinterpret_cast<const char *>(s.ucSSID),
                      int(std::min<ULONG>(s.uSSIDLength, DOT11_SSID_MAX_LENGTH)));
}

// Allocates through the service, so the caller gives the string back with WlanFreeMemory. The
// extra character is the terminator; a failed allocation returns null.
LPWSTR allocWide(const QString &text)
{
    const std::u16string w = text.toStdU16String();
    auto *out = static_cast<LPWSTR>(wlansim::allocBlock((w.size() + 1) * sizeof(WCHAR)));
    if (out)
        std::memcpy(out, w.c_str(), (w.size() + 1) * sizeof(WCHAR));
    return out;
}

// Null becomes a null string instead of being read, which lets WlanSetProfile convert its argument
// before checking it.
QString wideText(LPCWSTR text)
{
    return text ? QString::fromStdU16String(std::u16string(text)) : QString();
}

// A stored key is handed out only in a protected form unless the caller asks
// for the plain text (and may have it).
QString withProtectedKey(const QString &xml, const QString &key)
{
    // A profile without a key has nothing to replace.
    if (key.isEmpty())
        return xml;
    QString out = xml;
    // SHA-256 gives 32 bytes, so this is 64 hexadecimal digits whatever the length of the key, and
    // the same key gives the same text at each call.
    const QString sealed = QString::fromLatin1(
        QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex().toUpper());
    // The flag changes together with the key text; otherwise a reader of the document would take
    // the digest for the passphrase itself.
    out.replace(QRegularExpression(QStringLiteral("<protected>\\s*false\\s*</protected>")),
                QStringLiteral("<protected>true</protected>"));
    out.replace(QRegularExpression(QStringLiteral("<keyMaterial>[^<]*</keyMaterial>")),
                QStringLiteral("<keyMaterial>%1</keyMaterial>").arg(sealed));
    return out;
}

struct ReasonText
{
    DWORD code;
    const char *text;
};
// A code that isn't in this table still gets a text, which WlanReasonCodeToString builds from its
// number.
const ReasonText kReasons[] = {
    {WLAN_REASON_CODE_SUCCESS, "The operation was successful."},
    {WLAN_REASON_CODE_UNKNOWN, "An unknown error occurred."},
    {WLAN_REASON_CODE_NETWORK_NOT_COMPATIBLE, "The network is not compatible with this computer."},
    {WLAN_REASON_CODE_PROFILE_NOT_COMPATIBLE, "The profile is not compatible with the network."},
    {WLAN_REASON_CODE_NOT_VISIBLE, "The network is not visible."},
    {WLAN_REASON_CODE_NETWORK_NOT_AVAILABLE, "The network is not available."},
    {WLAN_REASON_CODE_KEY_MISMATCH, "The network key does not match."},
    {WLAN_REASON_CODE_ASSOCIATION_FAILURE, "The association with the access point failed."},
    {WLAN_REASON_CODE_ASSOCIATION_TIMEOUT, "The association with the access point timed out."},
    {WLAN_REASON_CODE_INVALID_PROFILE_SCHEMA, "The profile document is not valid."},
    {WLAN_REASON_CODE_INVALID_PROFILE_NAME, "The profile name is not valid."},
    {WLAN_REASON_CODE_BAD_PSK_LENGTH, "The passphrase has a length the network does not accept."},
    {WLAN_REASON_CODE_UNSUPPORTED_SECURITY, "The security settings of the profile are not supported."},
    {WLAN_REASON_CODE_BAD_NETWORK_KEY, "The network key is not 64 hexadecimal digits."},
};

} // namespace

extern "C" {

DWORD WINAPI WlanOpenHandle(DWORD clientVersion, PVOID reserved, PDWORD negotiatedVersion,
                            PHANDLE clientHandle)
{
    // Arguments are judged before the world is read, so a malformed call gets this answer even
    // when an error is injected or the service is down.
    if (reserved || !negotiatedVersion || !clientHandle || clientVersion < 1 || clientVersion > 2)
        return ERROR_INVALID_PARAMETER;
    const Call call;
    if (DWORD e = call.injected("WlanOpenHandle"))
        return e;
    if (!call.serviceUp())
        return ERROR_SERVICE_NOT_ACTIVE;
    // The version is negotiated downwards: a client that asks for 2 is given 1 on XP, and finds
    // that in negotiatedVersion.
    const DWORD version = call.xp() ? 1 : clientVersion;
    *negotiatedVersion = version;
    *clientHandle = Service::instance().openClient(version);
    return ERROR_SUCCESS;
}

DWORD WINAPI WlanCloseHandle(HANDLE clientHandle, PVOID reserved)
{
    if (reserved)
        return ERROR_INVALID_PARAMETER;
    // Neither the service state nor an injected error is consulted, so a client can still close
    // its handle after the service has stopped. The call may block until a running callback of
    // this client returns.
    return Service::instance().closeClient(clientHandle) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

DWORD WINAPI WlanEnumInterfaces(HANDLE clientHandle, PVOID reserved,
                                WLAN_INTERFACE_INFO_LIST **interfaceList)
{
    const Call call;
    if (DWORD e = call.injected("WlanEnumInterfaces"))
        return e;
    if (DWORD e = checkClient(clientHandle, reserved, call))
        return e;
    if (!interfaceList)
        return ERROR_INVALID_PARAMETER;
    const QList<wlan::Interface> ifs = wlan::interfaces(call.world);
    const wlan::Connection conn = wlan::connection(call.world, call.now);
    const size_t count = size_t(ifs.size());
    // The list structure already contains one element, so memory is added for the others: 3
    // interfaces need the structure plus 2 elements, and 0 or 1 need just the structure.
    const size_t size = sizeof(WLAN_INTERFACE_INFO_LIST)
        + (count > 1 ? count - 1 : 0) * sizeof(WLAN_INTERFACE_INFO);
    auto *list = static_cast<WLAN_INTERFACE_INFO_LIST *>(wlansim::allocBlock(size));
    if (!list)
        return ERROR_NOT_ENOUGH_MEMORY;
    list->dwNumberOfItems = DWORD(count);
    list->dwIndex = 0;
    for (size_t i = 0; i < count; ++i) {
        WLAN_INTERFACE_INFO &info = list->InterfaceInfo[i];
        info.InterfaceGuid = wlansim::toGuid(ifs.at(int(i)).guid);
        copyWide(info.strInterfaceDescription, WLAN_MAX_NAME_LENGTH, ifs.at(int(i)).description);
        // The world has a single connection, so at most the interface it names is shown as
        // connected; the rest are disconnected.
        info.isState = (conn.connected && conn.interfaceGuid == ifs.at(int(i)).guid)
            ? wlan_interface_state_connected
            : wlan_interface_state_disconnected;
    }
    *interfaceList = list;
    return ERROR_SUCCESS;
}

DWORD WINAPI WlanRegisterNotification(HANDLE clientHandle, DWORD notifSource, BOOL ignoreDuplicate,
                                      WLAN_NOTIFICATION_CALLBACK callback, PVOID context,
                                      PVOID reserved, PDWORD prevNotifSource)
{
    const Call call;
    if (DWORD e = call.injected("WlanRegisterNotification"))
        return e;
    // The handle is checked here without checkClient, because that would refuse a client that
    // unregisters (source 0) while the service is down.
    if (!Service::instance().isClient(clientHandle))
        return ERROR_INVALID_HANDLE;
    // Bits outside the known sources are refused, and a callback is required unless the call
    // unregisters.
    if (reserved || (notifSource & ~DWORD(WLAN_NOTIFICATION_SOURCE_ALL)) || (notifSource && !callback))
        return ERROR_INVALID_PARAMETER;
    if (notifSource && !call.serviceUp())
        return ERROR_SERVICE_NOT_ACTIVE;
    return Service::instance().registerNotification(clientHandle, notifSource, ignoreDuplicate != FALSE,
                                                    callback, context, prevNotifSource);
}

void WINAPI WlanFreeMemory(PVOID memory)
{
    // The API function returns nothing, so a pointer that freeBlock doesn't know shows up in the
    // bad-free counter alone.
    wlansim::freeBlock(memory);
}

DWORD WINAPI WlanQueryInterface(HANDLE clientHandle, const GUID *interfaceGuid,
                                WLAN_INTF_OPCODE opCode, PVOID reserved, PDWORD dataSize,
                                PVOID *data, WLAN_OPCODE_VALUE_TYPE *valueType)
{
    const Call call;
    if (DWORD e = call.injected("WlanQueryInterface"))
        return e;
    if (DWORD e = checkClient(clientHandle, reserved, call))
        return e;
    // findInterface also rejects a null guid, which makes the dereference on the next line valid.
    if (!dataSize || !data || !call.findInterface(interfaceGuid))
        return ERROR_INVALID_PARAMETER;
    const QUuid iface = wlansim::toUuid(*interfaceGuid);
    const wlan::Connection conn = wlan::connection(call.world, call.now);
    // The connection must belong to the interface asked about; one on another adapter counts as
    // disconnected here.
    const bool connected = conn.connected && conn.interfaceGuid == iface;
    if (valueType)
        *valueType = wlan_opcode_value_type_query_only;

    // The state can be asked for whether or not there is a connection. The current connection,
    // below, exists only while connected and otherwise gives ERROR_INVALID_STATE.
    if (opCode == wlan_intf_opcode_interface_state) {
        auto *state = static_cast<WLAN_INTERFACE_STATE *>(wlansim::allocBlock(sizeof(WLAN_INTERFACE_STATE)));
        if (!state)
            return ERROR_NOT_ENOUGH_MEMORY;
        *state = connected ? wlan_interface_state_connected : wlan_interface_state_disconnected;
        *dataSize = sizeof(WLAN_INTERFACE_STATE);
        *data = state;
        return ERROR_SUCCESS;
    }
    // Tested before the connection, so an unknown opcode gets the same answer in either state.
    if (opCode != wlan_intf_opcode_current_connection)
        return ERROR_NOT_SUPPORTED;
    if (!connected)
        return ERROR_INVALID_STATE;

    auto *attr = static_cast<WLAN_CONNECTION_ATTRIBUTES *>(
        wlansim::allocBlock(sizeof(WLAN_CONNECTION_ATTRIBUTES)));
    if (!attr)
        return ERROR_NOT_ENOUGH_MEMORY;
    attr->isState = wlan_interface_state_connected;
    attr->wlanConnectionMode = WLAN_CONNECTION_MODE(conn.mode);
    copyWide(attr->strProfileName, WLAN_MAX_NAME_LENGTH, conn.profile);
    WLAN_ASSOCIATION_ATTRIBUTES &assoc = attr->wlanAssociationAttributes;
    fillSsid(assoc.dot11Ssid, wlan::ssidBytes(conn.ssid));
    assoc.dot11BssType = dot11_BSS_type_infrastructure;
    wlan::parseMac(conn.bssid, assoc.dot11Bssid);
    assoc.dot11PhyType = dot11_phy_type_ht;
    assoc.uDot11PhyIndex = 0;
    assoc.wlanSignalQuality = WLAN_SIGNAL_QUALITY(conn.signal);
    // The rates are fixed and don't follow the signal quality.
    assoc.ulRxRate = 144000;
    assoc.ulTxRate = 144000;
    WLAN_SECURITY_ATTRIBUTES &sec = attr->wlanSecurityAttributes;
    sec.bSecurityEnabled = conn.secured ? TRUE : FALSE;
    sec.bOneXEnabled = FALSE;
    // A secured connection is reported as WPA2-Personal with AES (RSNA_PSK and CCMP), anything
    // else as open without a cipher. The network list uses the same pairs.
    sec.dot11AuthAlgorithm = conn.secured ? DOT11_AUTH_ALGO_RSNA_PSK : DOT11_AUTH_ALGO_80211_OPEN;
    sec.dot11CipherAlgorithm = conn.secured ? DOT11_CIPHER_ALGO_CCMP : DOT11_CIPHER_ALGO_NONE;
    *dataSize = sizeof(WLAN_CONNECTION_ATTRIBUTES);
    *data = attr;
    return ERROR_SUCCESS;
}

DWORD WINAPI WlanGetAvailableNetworkList(HANDLE clientHandle, const GUID *interfaceGuid,
                                         DWORD flags, PVOID reserved,
                                         WLAN_AVAILABLE_NETWORK_LIST **networkList)
{
    const Call call;
    if (DWORD e = call.injected("WlanGetAvailableNetworkList"))
        return e;
    if (DWORD e = checkClient(clientHandle, reserved, call))
        return e;
    // Just the two lowest flag bits are accepted; a call with any other bit set is refused.
    if (!networkList || (flags & ~DWORD(3)) || !call.findInterface(interfaceGuid))
        return ERROR_INVALID_PARAMETER;
    // A switched-off radio is an error of its own, so a caller can tell it from an empty list.
    if (!wlan::radioOn(call.world))
        return ERROR_NDIS_DOT11_POWER_STATE_INVALID;
    const QUuid iface = wlansim::toUuid(*interfaceGuid);
    const wlan::Connection conn = wlan::connection(call.world, call.now);
    const QList<wlan::Profile> profiles = wlan::profiles(call.world);

    // One entry per network (SSID and security; its access points counted),
    // preceded by one entry for each profile that names it.
    struct Group
    {
        wlan::Network net;
        ULONG bssids = 0;
    };
    QList<Group> groups;
    for (const wlan::Network &n : wlan::visibleNetworks(call.world, call.now)) {
        // Without an access point there is nothing to join, and the entry would show a BSSID count
        // of 0.
        if (n.bssids.isEmpty())
            continue;
        bool merged = false;
        for (Group &g : groups) {
            // Two records of a secured "Cafe", one with 1 access point at signal 40 and one with 2
            // at 70, become one group with 3 access points at 70. An open "Cafe" stays a group of
            // its own.
            if (g.net.ssid == n.ssid && g.net.secured == n.secured) {
                g.bssids += ULONG(n.bssids.size());
                g.net.signal = std::max(g.net.signal, n.signal);
                merged = true;
            }
        }
        if (!merged)
            groups.append({n, ULONG(n.bssids.size())});
    }
    // Points into groups and profiles instead of copying. Both lists must stay unchanged from here
    // on, as an append could move their elements.
    struct Entry
    {
        const Group *group;
        const wlan::Profile *profile;
    };
    QList<Entry> entries;
    for (const Group &g : groups) {
        // Profiles are matched by SSID alone, so one with the wrong security is listed too and
        // marked as not connectable below. A network named by 2 profiles gives 3 entries.
        for (const wlan::Profile &p : profiles) {
            if (p.ssid == g.net.ssid)
                entries.append({&g, &p});
        }
        entries.append({&g, nullptr});
    }

    const size_t count = size_t(entries.size());
    const size_t size = sizeof(WLAN_AVAILABLE_NETWORK_LIST)
        + (count > 1 ? count - 1 : 0) * sizeof(WLAN_AVAILABLE_NETWORK);
    auto *list = static_cast<WLAN_AVAILABLE_NETWORK_LIST *>(wlansim::allocBlock(size));
    if (!list)
        return ERROR_NOT_ENOUGH_MEMORY;
    list->dwNumberOfItems = DWORD(count);
    list->dwIndex = 0;
    for (size_t i = 0; i < count; ++i) {
        const Entry &e = entries.at(int(i));
        const wlan::Network &n = e.group->net;
        WLAN_AVAILABLE_NETWORK &out = list->Network[i];
        // Without a profile the name stays empty, because the block came zeroed.
        if (e.profile)
            copyWide(out.strProfileName, WLAN_MAX_NAME_LENGTH, e.profile->name);
        fillSsid(out.dot11Ssid, wlan::ssidBytes(n.ssid));
        out.dot11BssType = dot11_BSS_type_infrastructure;
        out.uNumberOfBssids = e.group->bssids;
        // An entry without a profile has no security setting to clash with, so it counts as
        // connectable.
        const bool compatible = !e.profile || e.profile->secured == n.secured;
        out.bNetworkConnectable = compatible ? TRUE : FALSE;
        out.wlanNotConnectableReason = compatible ? WLAN_REASON_CODE_SUCCESS : WLAN_REASON_CODE_PROFILE_NOT_COMPATIBLE;
        out.uNumberOfPhyTypes = 1;
        out.dot11PhyTypes[0] = dot11_phy_type_ht;
        out.wlanSignalQuality = WLAN_SIGNAL_QUALITY(n.signal);
        out.bSecurityEnabled = n.secured ? TRUE : FALSE;
        out.dot11DefaultAuthAlgorithm = n.secured ? DOT11_AUTH_ALGO_RSNA_PSK : DOT11_AUTH_ALGO_80211_OPEN;
        out.dot11DefaultCipherAlgorithm = n.secured ? DOT11_CIPHER_ALGO_CCMP : DOT11_CIPHER_ALGO_NONE;
        if (e.profile)
            out.dwFlags |= WLAN_AVAILABLE_NETWORK_HAS_PROFILE;
        // Decides which of a network's entries carries the connected flag. A connection made
        // through a profile marks the entry of that profile; one made without a profile marks the
        // entry that has none.
        const bool isCurrent = conn.connected && conn.interfaceGuid == iface && conn.ssid == n.ssid
            && (e.profile ? conn.profile == e.profile->name : conn.mode != wlan_connection_mode_profile);
        if (isCurrent)
            out.dwFlags |= WLAN_AVAILABLE_NETWORK_CONNECTED;
    }
    *networkList = list;
    return ERROR_SUCCESS;
}

DWORD WINAPI WlanGetNetworkBssList(HANDLE clientHandle, const GUID *interfaceGuid,
                                   const DOT11_SSID *ssid, DOT11_BSS_TYPE bssType,
                                   BOOL securityEnabled, PVOID reserved, WLAN_BSS_LIST **bssList)
{
    const Call call;
    if (DWORD e = call.injected("WlanGetNetworkBssList"))
        return e;
    if (DWORD e = checkClient(clientHandle, reserved, call))
        return e;
    // Comes after the handle and service checks but before the other arguments are looked at, so
    // XP gives this answer even for a bad interface.
    if (call.xp())
        return ERROR_NOT_SUPPORTED;
    if (!bssList || !call.findInterface(interfaceGuid))
        return ERROR_INVALID_PARAMETER;
    if (bssType != dot11_BSS_type_infrastructure && bssType != dot11_BSS_type_independent
        && bssType != dot11_BSS_type_any)
        return ERROR_INVALID_PARAMETER;
    // A filter by SSID needs a definite network type, so it can't be combined with "any". The
    // length is checked because the filter compares the SSID's bytes.
    if (ssid && (bssType == dot11_BSS_type_any || ssid->uSSIDLength > DOT11_SSID_MAX_LENGTH))
        return ERROR_INVALID_PARAMETER;
    if (!wlan::radioOn(call.world))
        return ERROR_NDIS_DOT11_POWER_STATE_INVALID;

    struct Entry
    {
        wlan::Network net;
        QString bssid;
    };
    QList<Entry> entries;
    // Asking for independent networks is valid but yields an empty list, not an error.
    if (bssType != dot11_BSS_type_independent) {
        for (const wlan::Network &n : wlan::visibleNetworks(call.world, call.now)) {
            // securityEnabled matters only together with an SSID; without one, secured and open
            // networks are both listed. The names are compared as bytes, the form in which the
            // caller passes them.
            if (ssid && (wlan::ssidBytes(n.ssid) != ssidBytes(*ssid) || n.secured != (securityEnabled != FALSE)))
                continue;
            // One entry per access point: a network with 3 of them gives 3 entries that share its
            // name and signal.
            for (const QString &b : n.bssids)
                entries.append({n, b});
        }
    }
    const size_t count = size_t(entries.size());
    const size_t size = sizeof(WLAN_BSS_LIST) + (count > 1 ? count - 1 : 0) * sizeof(WLAN_BSS_ENTRY);
    auto *list = static_cast<WLAN_BSS_LIST *>(wlansim::allocBlock(size));
    if (!list)
        return ERROR_NOT_ENOUGH_MEMORY;
    // The size in bytes of the whole block, header included, as allocated above.
    list->dwTotalSize = DWORD(size);
    list->dwNumberOfItems = DWORD(count);
    // Turns milliseconds into units of 100 nanoseconds: 5 ms becomes 50,000. All entries of a list
    // share this one stamp.
    const ULONGLONG stamp = ULONGLONG(call.now) * 10000ull;
    for (size_t i = 0; i < count; ++i) {
        const Entry &e = entries.at(int(i));
        WLAN_BSS_ENTRY &out = list->wlanBssEntries[i];
        fillSsid(out.dot11Ssid, wlan::ssidBytes(e.net.ssid));
        wlan::parseMac(e.bssid, out.dot11Bssid);
        out.dot11BssType = dot11_BSS_type_infrastructure;
        out.dot11BssPhyType = dot11_phy_type_ht;
        // Maps quality 0 to 100 onto -100 to -50 dBm; a signal of 60 gives 60 / 2 - 100 = -70.
        out.lRssi = LONG(e.net.signal / 2 - 100);
        out.uLinkQuality = ULONG(e.net.signal);
        out.bInRegDomain = 1;
        out.usBeaconPeriod = 100;
        out.ullTimestamp = stamp;
        out.ullHostTimestamp = stamp;
        // The two values differ in the bit 0x0010 alone, which is set for a secured network.
        out.usCapabilityInformation = USHORT(e.net.secured ? 0x0011 : 0x0001);
        out.ulChCenterFrequency = 2437000;
    }
    *bssList = list;
    return ERROR_SUCCESS;
}

DWORD WINAPI WlanGetProfile(HANDLE clientHandle, const GUID *interfaceGuid, LPCWSTR profileName,
                            PVOID reserved, LPWSTR *profileXml, DWORD *flags,
                            DWORD *grantedAccess)
{
    const Call call;
    if (DWORD e = call.injected("WlanGetProfile"))
        return e;
    if (DWORD e = checkClient(clientHandle, reserved, call))
        return e;
    if (!profileName || !profileXml || !call.findInterface(interfaceGuid))
        return ERROR_INVALID_PARAMETER;
    wlan::Profile p;
    // Profiles are looked up by name in the whole world. The interface must exist, but it doesn't
    // narrow the search.
    if (!wlan::findProfile(call.world, wideText(profileName), &p))
        return ERROR_NOT_FOUND;
    // flags works both ways: on entry it may ask for the plain key, and on return it is cleared.
    // On XP the request is ignored and the key comes back protected, without an error.
    const bool plain = !call.xp() && flags && (*flags & WLAN_PROFILE_GET_PLAINTEXT_KEY);
    LPWSTR xml = allocWide(plain ? p.xml : withProtectedKey(p.xml, p.key));
    if (!xml)
        return ERROR_NOT_ENOUGH_MEMORY;
    *profileXml = xml;
    if (flags)
        *flags = 0;
    // The same full access is reported for any profile found.
    if (grantedAccess)
        *grantedAccess = WLAN_READ_ACCESS | WLAN_EXECUTE_ACCESS | WLAN_WRITE_ACCESS;
    return ERROR_SUCCESS;
}

DWORD WINAPI WlanConnect(HANDLE clientHandle, const GUID *interfaceGuid,
                         const WLAN_CONNECTION_PARAMETERS *parameters, PVOID reserved)
{
    const Call call;
    // The journal line is filled from the raw arguments before anything is checked, so refused
    // calls are recorded too. That is why the pointers are tested one by one here.
    QJsonObject line;
    if (interfaceGuid)
        line.insert(QStringLiteral("interface"), wlansim::toUuid(*interfaceGuid).toString());
    if (parameters) {
        line.insert(QStringLiteral("mode"), int(parameters->wlanConnectionMode));
        // A missing profile name is written as null, which keeps it apart from an empty one.
        line.insert(QStringLiteral("profile"), parameters->strProfile
                        ? QJsonValue(wideText(parameters->strProfile)) : QJsonValue());
        if (parameters->pDot11Ssid) {
            line.insert(QStringLiteral("ssid"), wlan::ssidText(ssidBytes(*parameters->pDot11Ssid)));
            // The length is recorded as the caller gave it, because the text beside it is cut to
            // the maximum.
            line.insert(QStringLiteral("ssidLength"), double(parameters->pDot11Ssid->uSSIDLength));
        } else {
            line.insert(QStringLiteral("ssid"), QJsonValue());
        }
        line.insert(QStringLiteral("bssType"), int(parameters->dot11BssType));
        line.insert(QStringLiteral("flags"), double(parameters->dwFlags));
        if (const DOT11_BSSID_LIST *l = parameters->pDesiredBssidList) {
            QJsonArray macs;
            // Limits what is copied into the journal; the caller's own count goes into "entries"
            // unchanged.
            const ULONG n = std::min<ULONG>(l->uNumOfEntries, 16);
            // No address is read when the header claims less than the size of the structure.
            for (ULONG i = 0; i < n && l->Header.Size >= sizeof(DOT11_BSSID_LIST); ++i)
                macs.append(wlan::macText(l->BSSIDs[i]));
            line.insert(QStringLiteral("bssidList"),
                        QJsonObject{{QStringLiteral("type"), int(l->Header.Type)},
                                    {QStringLiteral("revision"), int(l->Header.Revision)},
                                    {QStringLiteral("size"), int(l->Header.Size)},
                                    {QStringLiteral("entries"), double(l->uNumOfEntries)},
                                    {QStringLiteral("total"), double(l->uTotalNumOfEntries)},
                                    {QStringLiteral("bssids"), macs}});
        } else {
            line.insert(QStringLiteral("bssidList"), QJsonValue());
        }
    }

    // Writes the line with its result and passes the code through, so a refusal is a single
    // return. The ways out of this function each pass here once, which gives one journal line per
    // call.
    auto finish = [&](DWORD result) {
        line.insert(QStringLiteral("result"), double(result));
        journal(QStringLiteral("wlan.connect"), line);
        return result;
    };

    // Injected errors come before the handle check, so a test can provoke one whatever the state
    // of the client.
    if (DWORD e = call.injected("WlanConnect"))
        return finish(e);
    if (DWORD e = checkClient(clientHandle, reserved, call))
        return finish(e);
    if (!parameters || !call.findInterface(interfaceGuid))
        return finish(ERROR_INVALID_PARAMETER);
    const WLAN_CONNECTION_PARAMETERS &p = *parameters;
    if (p.dot11BssType != dot11_BSS_type_infrastructure && p.dot11BssType != dot11_BSS_type_any)
        return finish(ERROR_INVALID_PARAMETER);

    wlan::ConnectRequest request;
    request.interfaceGuid = wlansim::toUuid(*interfaceGuid);
    request.mode = int(p.wlanConnectionMode);
    // In profile mode the stored profile decides the network; an SSID passed along is journalled
    // but not put into the request.
    if (p.wlanConnectionMode == wlan_connection_mode_profile) {
        if (!p.strProfile)
            return finish(ERROR_INVALID_PARAMETER);
        request.profile = wideText(p.strProfile);
        // A profile that is not stored is a bad parameter to the service.
        if (!wlan::findProfile(call.world, request.profile, nullptr))
            return finish(ERROR_INVALID_PARAMETER);
    } else if (p.wlanConnectionMode == wlan_connection_mode_discovery_unsecure) {
        // Joining an open network by name needs an SSID of at least one byte and no more than the
        // maximum, and isn't offered on XP.
        if (call.xp() || !p.pDot11Ssid || p.pDot11Ssid->uSSIDLength == 0
            || p.pDot11Ssid->uSSIDLength > DOT11_SSID_MAX_LENGTH)
            return finish(ERROR_INVALID_PARAMETER);
        request.ssid = ssidBytes(*p.pDot11Ssid);
    } else {
        // The remaining modes are refused with a code that depends on the system: a bad parameter
        // on XP, not supported on later versions.
        return finish(call.xp() ? ERROR_INVALID_PARAMETER : ERROR_NOT_SUPPORTED);
    }
    if (const DOT11_BSSID_LIST *l = p.pDesiredBssidList) {
        if (call.xp())
            return finish(ERROR_INVALID_PARAMETER);
        // The header must name the expected type and revision and cover the structure. The list
        // must hold 1 to 16 addresses, and the total may not be smaller than the number of
        // entries.
        if (l->Header.Type != NDIS_OBJECT_TYPE_DEFAULT || l->Header.Revision != DOT11_BSSID_LIST_REVISION_1
            || l->Header.Size < sizeof(DOT11_BSSID_LIST) || l->uNumOfEntries == 0
            || l->uTotalNumOfEntries < l->uNumOfEntries || l->uNumOfEntries > 16)
            return finish(ERROR_INVALID_PARAMETER);
        for (ULONG i = 0; i < l->uNumOfEntries; ++i)
            request.pinnedBssids.append(wlan::macText(l->BSSIDs[i]));
    }
    // Checked after the arguments, so a malformed request gets its parameter error even while the
    // radio is off.
    if (!wlan::radioOn(call.world))
        return finish(ERROR_NDIS_DOT11_POWER_STATE_INVALID);

    const wlan::ConnectPlan plan = wlan::planConnect(request);
    // The journal line is written before the attempt starts, so it precedes whatever the attempt
    // leads to. Success means that the request was accepted; how it ended reaches the client later
    // as a notification.
    finish(ERROR_SUCCESS);
    Service::instance().startAttempt(plan);
    return ERROR_SUCCESS;
}

DWORD WINAPI WlanSetProfile(HANDLE clientHandle, const GUID *interfaceGuid, DWORD flags,
                            LPCWSTR profileXml, LPCWSTR allUserProfileSecurity, BOOL overwrite,
                            PVOID reserved, DWORD *reasonCode)
{
    const Call call;
    const QString xml = wideText(profileXml);
    // For the security descriptor the journal notes only whether one was passed, and a null
    // document is kept apart from an empty one.
    QJsonObject line{{QStringLiteral("flags"), double(flags)},
                     {QStringLiteral("overwrite"), overwrite != FALSE},
                     {QStringLiteral("securityDescriptor"), allUserProfileSecurity != nullptr},
                     {QStringLiteral("xml"), profileXml ? QJsonValue(xml) : QJsonValue()}};
    if (interfaceGuid)
        line.insert(QStringLiteral("interface"), wlansim::toUuid(*interfaceGuid).toString());
    auto finish = [&](DWORD result) {
        line.insert(QStringLiteral("result"), double(result));
        journal(QStringLiteral("wlan.setProfile"), line);
        return result;
    };

    if (DWORD e = call.injected("WlanSetProfile"))
        return finish(e);
    if (DWORD e = checkClient(clientHandle, reserved, call))
        return finish(e);
    if (!profileXml || !reasonCode || !call.findInterface(interfaceGuid)
        || (flags & ~DWORD(WLAN_PROFILE_USER)))
        return finish(ERROR_INVALID_PARAMETER);
    // XP has neither profile flags nor a security descriptor for this call, so passing either is a
    // bad parameter there.
    if (call.xp() && (flags || allUserProfileSecurity))
        return finish(ERROR_INVALID_PARAMETER);
    wlan::ProfileDocument doc;
    // A nonzero result is the error to return, while doc.reasonCode says what was wrong with the
    // document; the caller and the journal both get it.
    if (const DWORD e = wlan::parseProfileDocument(xml, &doc)) {
        *reasonCode = doc.reasonCode;
        line.insert(QStringLiteral("reasonCode"), double(doc.reasonCode));
        return finish(e);
    }
    *reasonCode = WLAN_REASON_CODE_SUCCESS;
    // The caller's text is stored unchanged for WlanGetProfile to return. The key is also kept
    // apart from it, since withProtectedKey needs it to build the protected form.
    wlan::Profile profile;
    profile.name = doc.name;
    profile.ssid = doc.ssid;
    profile.secured = doc.secured;
    profile.key = doc.key;
    profile.xml = xml;
    if (doc.secured)
        line.insert(QStringLiteral("keyType"), doc.keyType);
    line.insert(QStringLiteral("name"), profile.name);
    line.insert(QStringLiteral("ssid"), profile.ssid);
    line.insert(QStringLiteral("auth"), profile.secured ? QStringLiteral("wpa2psk") : QStringLiteral("open"));
    // Here reasonCode already says success: the document was fine, and only the return value tells
    // that the store didn't take it.
    if (!wlan::storeProfile(profile, overwrite != FALSE))
        return finish(kErrorAlreadyExists);
    return finish(ERROR_SUCCESS);
}

DWORD WINAPI WlanReasonCodeToString(DWORD reasonCode, DWORD bufferSize, WCHAR *stringBuffer,
                                    PVOID reserved)
{
    // An empty buffer must be refused, as copyWide needs room for at least the terminator.
    if (!stringBuffer || bufferSize == 0 || reserved)
        return ERROR_INVALID_PARAMETER;
    // An unknown code isn't an error: 7, if it is missing from the table, reads "Reason code 7."
    QString text = QStringLiteral("Reason code %1.").arg(reasonCode);
    for (const ReasonText &r : kReasons) {
        if (r.code == reasonCode) {
            text = QString::fromLatin1(r.text);
            break;
        }
    }
    // The size is in characters, not bytes, and a text that doesn't fit is cut without an error.
    copyWide(stringBuffer, bufferSize, text);
    return ERROR_SUCCESS;
}

// Counters for tests.
int StandinWlanLiveBlocks()
{
    return Service::instance().liveBlocks();
}

int StandinWlanLiveClients()
{
    return Service::instance().liveClients();
}

int StandinWlanBadFrees()
{
    return Service::instance().badFrees();
}

int StandinWlanCallbacksRunning()
{
    return Service::instance().callbacksRunning();
}

int StandinWlanPendingJobs()
{
    // Zero means that nothing is queued and the worker is between jobs, so a test can poll this to
    // wait for an attempt to end.
    return Service::instance().pendingJobs();
}

} // extern "C"
