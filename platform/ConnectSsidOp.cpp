/*
 * Joins an open network on a worker thread and then checks that the interface really ended up
 * there. Before Vista a profile is written and connected by name; from Vista on the network is
 * joined by discovery, without a profile, and can be narrowed to one access point. The connection
 * read back at the end decides the status, while the outcome of the wait is only logged.
 */
#include "platform/ConnectSsidOp.h"

#include "platform/SystemImpl.h"
#include "platform/SystemLog.h"
#include "platform/WlanOps.h"

#include "base/RawText.h"

#include <cstring>

ConnectSsidOp::ConnectSsidOp(SystemImpl *owner, const QVariantMap &entry) : m_owner(owner), m_entry(entry) {}

ConnectSsidOp::~ConnectSsidOp()
{
    // Deleting a running connect must not sit out its wait: abort it first.
    abort();
    waitForWorker();
}

int ConnectSsidOp::runInThread(QVariantMap &result)
{
    WlanOps::Frame frame(m_owner, this);
    int status = StatusOk;
    // The order matters: listening needs the opened frame, and it must start before WlanConnect so
    // that the notification is not missed.
    if (!frame.open(&status) || !m_wait.listen(frame, &status))
        return status;
    const WlanLib &wlan = frame.lib();

    const QString ssidText = m_entry.value(QStringLiteral("ssid")).toString();
    // SSIDs are bytes to the service, so the text is encoded first and then cut to 32 bytes, the
    // size of ucSSID. This keeps the copy below within the array.
    const QByteArray ssidBytes = RawText::encode(ssidText).left(int(DOT11_SSID_MAX_LENGTH));
    DOT11_SSID ssid;
    std::memset(&ssid, 0, sizeof(ssid));
    ssid.uSSIDLength = ULONG(ssidBytes.size());
    std::memcpy(ssid.ucSSID, ssidBytes.constData(), size_t(ssidBytes.size()));
    const QByteArray mac = m_entry.value(QStringLiteral("mac")).toByteArray();
    // Only a full, non-zero address of six bytes pins the access point. With an empty value, for
    // example, the service may pick any access point of that SSID.
    const bool pinned = mac.size() == 6 && mac != QByteArray(6, '\0');

    // Kept at function level, like ssid and bssids, because params holds bare pointers to them
    // until WlanConnect is called.
    const std::u16string profileName = WlanOps::profileName(ssidText).toStdU16String();
    DOT11_BSSID_LIST bssids;
    std::memset(&bssids, 0, sizeof(bssids));
    WLAN_CONNECTION_PARAMETERS params;
    std::memset(&params, 0, sizeof(params));
    params.dot11BssType = dot11_BSS_type_infrastructure;
    params.dwFlags = 0;
    // The WLAN API of Windows XP connects by profile only, so an open one is written first; TRUE
    // replaces a profile of the same name.
    if (!frame.isVistaOrLater()) {
        const std::u16string xml = WlanOps::profileXml(ssidText, QString()).toStdU16String();
        DWORD reason = 0;
        const DWORD e = wlan.WlanSetProfile(frame.handle(), frame.interfaceGuid(), 0, xml.c_str(), nullptr, TRUE,
                                            nullptr, &reason);
        if (e != ERROR_SUCCESS) {
            systemLog().debug(QStringLiteral("WlanSetProfile failed, err=%1").arg(e));
            return WlanOps::mapError(e);
        }
        params.wlanConnectionMode = wlan_connection_mode_profile;
        params.strProfile = profileName.c_str();
    } else {
        params.wlanConnectionMode = wlan_connection_mode_discovery_unsecure;
        params.pDot11Ssid = &ssid;
        if (pinned) {
            bssids.Header.Type = NDIS_OBJECT_TYPE_DEFAULT;
            bssids.Header.Revision = DOT11_BSSID_LIST_REVISION_1;
            bssids.Header.Size = sizeof(DOT11_BSSID_LIST);
            // A list with a single entry restricts the connection to that access point.
            bssids.uNumOfEntries = 1;
            bssids.uTotalNumOfEntries = 1;
            std::memcpy(bssids.BSSIDs[0], mac.constData(), 6);
            params.pDesiredBssidList = &bssids;
        }
    }
    DWORD e = wlan.WlanConnect(frame.handle(), frame.interfaceGuid(), &params, nullptr);
    if (e != ERROR_SUCCESS) {
        systemLog().debug(QStringLiteral("WlanConnect failed, err=%1").arg(e));
        return WlanOps::mapError(e);
    }

    // A wait that ended otherwise, by a time-out for instance, still goes on to the query unless
    // the operation was aborted.
    if (m_wait.wait() == WlanConnectWait::Completed) {
        m_wait.logReason(wlan, QStringLiteral("connect ssid reason: %1 %2 [%3]"));
        systemLog().debug(QStringLiteral("connect ssid: wlanReasonCode: %1").arg(m_wait.reason()));
    }
    if (isAborted())
        return StatusOk;

    WlanOps::Memory<WLAN_CONNECTION_ATTRIBUTES> attr(wlan);
    e = frame.currentConnection(&attr);
    if (e != ERROR_SUCCESS) {
        systemLog().debug(QStringLiteral("WlanQueryInterface failed 1, err=%1").arg(e));
        return WlanOps::mapError(e);
    }
    const WLAN_ASSOCIATION_ATTRIBUTES &assoc = attr->wlanAssociationAttributes;
    // Comparing the lengths first rejects a name that merely begins with the wanted one: "Home"
    // has 4 bytes, "Home2" has 5.
    if (assoc.dot11Ssid.uSSIDLength != ssid.uSSIDLength
        || std::memcmp(assoc.dot11Ssid.ucSSID, ssid.ucSSID, ssid.uSSIDLength) != 0) {
        systemLog().warning(QStringLiteral("ssid not match"));
        return StatusFailed;
    }
    // Not tested before Vista, where the connection by profile above does not ask for a particular
    // access point.
    if (frame.isVistaOrLater() && pinned && std::memcmp(assoc.dot11Bssid, mac.constData(), 6) != 0) {
        systemLog().warning(QStringLiteral("mac not match"));
        return StatusFailed;
    }
    const QString connected = WlanOps::macText(assoc.dot11Bssid);
    systemLog().debug(QStringLiteral("connect ssid mac: %1").arg(connected));
    result.insert(QStringLiteral("mac"), connected);
    return StatusOk;
}
