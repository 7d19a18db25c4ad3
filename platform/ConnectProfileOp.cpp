/*
 * Joins a saved WLAN profile on a worker thread: it returns early if that profile is already in
 * use, checks that the profile exists, asks for the connection and waits for the outcome. What the
 * wait reports is only logged; the status is decided afterwards by querying the interface's real
 * connection. The worker hands its findings over in the result map, and the owner's last profile
 * name is updated from there once the operation has finished.
 */
#include "platform/ConnectProfileOp.h"

#include "platform/System.h"
#include "platform/SystemImpl.h"
#include "platform/SystemLog.h"
#include "platform/WlanOps.h"

#include "base/RawText.h"

#include <QMetaObject>

#include <cstring>

ConnectProfileOp::ConnectProfileOp(SystemImpl *owner, const QString &profileName, bool force)
    : m_owner(owner), m_profileName(profileName), m_force(force)
{
    // Connected before any user of the operation: the last profile name is
    // taken over on the GUI thread before anybody sees finished().
    connect(this, &AsyncOp::finished, this, &ConnectProfileOp::onFinishedRecordProfile);
}

ConnectProfileOp::~ConnectProfileOp()
{
    // The worker uses this object's members, so it must have ended before they are destroyed.
    // Aborting first ends the wait for the connection early.
    abort();
    waitForWorker();
}

void ConnectProfileOp::onFinishedRecordProfile()
{
    const QVariant name = value("profileName");
    // A failure, or a success without a name in the result, leaves the earlier name in place.
    if (status() == StatusOk && name.isValid())
        m_owner->m_lastProfileName = name.toString();
}

int ConnectProfileOp::runInThread(QVariantMap &result)
{
    WlanOps::Frame frame(m_owner, this);
    int status = StatusOk;
    if (!frame.open(&status))
        return status;
    const WlanLib &wlan = frame.lib();
    // Asked for by the SSID it was made for; the service knows it by the
    // name the document gave it.
    const QString profile = WlanOps::profileName(m_profileName);
    // Must stay alive until WlanConnect has been called, because params.strProfile points into it.
    const std::u16string name = profile.toStdU16String();

    // Without force, the present connection is kept only if it is up, was made through a profile
    // and that profile is the wanted one. A connection made by discovery does not count, even on
    // the same network.
    if (!m_force) {
        WlanOps::Memory<WLAN_CONNECTION_ATTRIBUTES> current(wlan);
        const DWORD e = frame.currentConnection(&current);
        if (e == ERROR_SUCCESS && current->isState == wlan_interface_state_connected
            && current->wlanConnectionMode == wlan_connection_mode_profile
            && QString::fromUtf16(current->strProfileName) == profile) {
            systemLog().debug(QStringLiteral("already connected to %1, nothing to do").arg(logSafe(m_profileName)));
            // Queued, because this runs on the worker thread and the call has to run in the
            // receiver's own thread. No profile name is put into the result on this path, so the
            // recorded one stays as it is.
            QMetaObject::invokeMethod(m_owner->owner(), "systemwakeup", Qt::QueuedConnection);
            return StatusOk;
        }
    }

    {
        WlanOps::Memory<WCHAR> xml(wlan);
        const DWORD e = wlan.WlanGetProfile(frame.handle(), frame.interfaceGuid(), name.c_str(), nullptr,
                                            xml.out(), nullptr, nullptr);
        // Only a profile that is surely absent ends the operation here, with a status of its own.
        // Another error is logged and the connection is still tried.
        if (e == ERROR_NOT_FOUND) {
            systemLog().debug(QStringLiteral("WlanGetProfile failed, err=ERROR_NOT_FOUND"));
            return StatusWlanProfileNotFound;
        }
        if (e != ERROR_SUCCESS)
            systemLog().debug(QStringLiteral("WlanGetProfile failed, err=%1").arg(e));
    }

    // Has to come before WlanConnect: the outcome arrives as a notification, which could otherwise
    // come before anyone listens.
    if (!m_wait.listen(frame, &status))
        return status;

    systemLog().debug(QStringLiteral("now WlanConnect %1 [%2]").arg(logSafe(m_profileName)).arg(0));
    WLAN_CONNECTION_PARAMETERS params;
    std::memset(&params, 0, sizeof(params));
    params.wlanConnectionMode = wlan_connection_mode_profile;
    params.strProfile = name.c_str();
    params.dot11BssType = dot11_BSS_type_infrastructure;
    params.dwFlags = 0;
    // A refused call does not return at once. It skips the wait and falls through to the query
    // below, which settles the status.
    DWORD e = wlan.WlanConnect(frame.handle(), frame.interfaceGuid(), &params, nullptr);
    if (e == ERROR_INVALID_PARAMETER) {
        systemLog().debug(QStringLiteral("WlanConnect failed, err=%1, Perhaps profile disappeared?").arg(e));
    } else if (e != ERROR_SUCCESS) {
        systemLog().debug(QStringLiteral("WlanConnect failed, err=%1").arg(e));
    } else {
        switch (m_wait.wait()) {
        case WlanConnectWait::Aborted:
            systemLog().debug(QStringLiteral("aborted!"));
            break;
        case WlanConnectWait::Completed:
            if (m_wait.reason() == 0) {
                systemLog().debug(QStringLiteral("seems WlanConnect completed successfully!"));
                break;
            }
            m_wait.logReason(wlan, QStringLiteral("connectProfile failed reason: %1 %2 [%3]"));
            systemLog().debug(QStringLiteral("WlanConnect failed too many times, bad!"));
            break;
        case WlanConnectWait::TimedOut:
            systemLog().debug(QStringLiteral("WlanConnect failed too many times, bad!"));
            break;
        case WlanConnectWait::Unexpected: // the wait has said so
            break;
        }
    }
    // Tested after the wait whatever it returned, so an abort skips the query and leaves the
    // result empty.
    if (isAborted())
        return StatusOk;

    WlanOps::Memory<WLAN_CONNECTION_ATTRIBUTES> attr(wlan);
    e = frame.currentConnection(&attr);
    if (e == ERROR_INVALID_STATE) {
        // Not connected: the network list tells whether the radio is the cause.
        WlanOps::Memory<WLAN_AVAILABLE_NETWORK_LIST> networks(wlan);
        // Only the error code matters, not the list: the power state error means that the radio is
        // off, and any other outcome, success included, gives the general failure.
        const DWORD probe = wlan.WlanGetAvailableNetworkList(frame.handle(), frame.interfaceGuid(), 0, nullptr,
                                                             networks.out());
        networks.reset();
        systemLog().debug(QStringLiteral("WlanQueryInterface failed, err=%1").arg(e));
        return probe == ERROR_NDIS_DOT11_POWER_STATE_INVALID ? StatusWlanRadioOff : StatusFailed;
    }
    if (e != ERROR_SUCCESS) {
        systemLog().debug(QStringLiteral("WlanQueryInterface failed, err=%1").arg(e));
        return WlanOps::mapError(e);
    }
    systemLog().debug(QStringLiteral("conn state: %1").arg(int(attr->isState)));
    // The query can also succeed in a state other than connected, so its success alone is not
    // enough.
    if (attr->isState != wlan_interface_state_connected) {
        systemLog().warning(QStringLiteral("state not match"));
        return StatusFailed;
    }
    // Handed over in the result: values and the last profile name are
    // written on the GUI thread only.
    const WLAN_ASSOCIATION_ATTRIBUTES &assoc = attr->wlanAssociationAttributes;
    const QString joined = QString::fromUtf16(attr->strProfileName);
    // A match is reported under the name the caller used, which may differ from the service's name
    // for it. If the interface is on another profile, that profile's own name is reported.
    result.insert(QStringLiteral("profileName"), joined == profile ? m_profileName : joined);
    // The SSID has no terminator, so its length field decides; the cap keeps the read within the
    // 32-byte array.
    result.insert(QStringLiteral("ssid"),
                  RawText::decode(QByteArray(reinterpret_cast<const char *>(assoc.dot11Ssid.ucSSID),
                                             int(std::min<ULONG>(assoc.dot11Ssid.uSSIDLength, DOT11_SSID_MAX_LENGTH)))));
    result.insert(QStringLiteral("mac"), QByteArray(reinterpret_cast<const char *>(assoc.dot11Bssid), 6));
    result.insert(QStringLiteral("securityEnabled"), attr->wlanSecurityAttributes.bSecurityEnabled != FALSE);
    return StatusOk;
}
