// WLAN operations of the platform facade.
#include "platform/ConnectProfileOp.h"
#include "platform/ConnectSsidOp.h"
#include "platform/CreateWlanProfileOp.h"
#include "platform/SearchSsidOp.h"
#include "platform/System.h"
#include "platform/SystemImpl.h"
#include "platform/SystemLog.h"
#include "platform/WlanOps.h"

// Offers the WLAN functions of System and carries them out in SystemImpl. Searching, connecting
// and creating a profile each build a new operation object, start it and return it, so the caller
// receives work already under way. The connection check is different: it asks the WLAN API
// directly and blocks until it has the answer.
AsyncOp *System::searchSsid(const QString &ssid)
{
    return m_impl->searchSsid(ssid);
}

AsyncOp *System::connectSsid(const QVariantMap &entry)
{
    return m_impl->connectSsid(entry);
}

AsyncOp *System::createWlanProfile(const QString &ssid, const QString &passphrase)
{
    return m_impl->createWlanProfile(ssid, passphrase);
}

AsyncOp *System::connectWlanProfile(const QString &profileName, bool force)
{
    return m_impl->connectWlanProfile(profileName, force);
}

bool System::isConnectedToProfile(const QString &profileName)
{
    return m_impl->isConnectedToProfile(profileName);
}

// Checks against the profile name last kept in m_lastProfileName.
bool System::isConnectedToProfile()
{
    return m_impl->isConnectedToProfile(m_impl->m_lastProfileName);
}

AsyncOp *SystemImpl::searchSsid(const QString &ssid)
{
    auto *op = new SearchSsidOp(this, ssid);
    op->start();
    return op;
}

AsyncOp *SystemImpl::connectSsid(const QVariantMap &entry)
{
    auto *op = new ConnectSsidOp(this, entry);
    op->start();
    return op;
}

AsyncOp *SystemImpl::createWlanProfile(const QString &ssid, const QString &passphrase)
{
    auto *op = new CreateWlanProfileOp(this, ssid, passphrase);
    op->start();
    return op;
}

AsyncOp *SystemImpl::connectWlanProfile(const QString &profileName, bool force)
{
    auto *op = new ConnectProfileOp(this, profileName, force);
    op->start();
    return op;
}

// Every failing step gives false, so the caller cannot tell "not connected" from "could not be
// asked". Only the first interface is looked at.
bool SystemImpl::isConnectedToProfile(const QString &profileName)
{
    const WlanLib &wlan = *m_wlanLib;
    // The pointer is still null when the library could not be loaded.
    if (!wlan.WlanOpenHandle)
        return false;
    DWORD version = 0;
    HANDLE handle = nullptr;
    if (wlan.WlanOpenHandle(1, nullptr, &version, &handle) != ERROR_SUCCESS)
        return false;
    bool connected = false;
    {
        // The inner block ends before WlanCloseHandle, so both API blocks are freed while the
        // handle is still open.
        WlanOps::Memory<WLAN_INTERFACE_INFO_LIST> interfaces(wlan);
        WlanOps::Memory<WLAN_CONNECTION_ATTRIBUTES> current(wlan);
        DWORD size = 0;
        // The order of the conditions matters: InterfaceInfo[0] exists only if the count is above
        // zero, and current points to data only after the query succeeded. Connections not made
        // through a stored profile do not count.
        if (wlan.WlanEnumInterfaces(handle, nullptr, interfaces.out()) == ERROR_SUCCESS
            && interfaces->dwNumberOfItems > 0
            && wlan.WlanQueryInterface(handle, &interfaces->InterfaceInfo[0].InterfaceGuid,
                                       wlan_intf_opcode_current_connection, nullptr, &size, current.outVoid(),
                                       nullptr) == ERROR_SUCCESS
            && current->isState == wlan_interface_state_connected
            && current->wlanConnectionMode == wlan_connection_mode_profile) {
            const QString name = QString::fromUtf16(current->strProfileName);
            systemLog().debug(QStringLiteral("ssidName = %1").arg(logSafe(profileName)));
            systemLog().debug(QStringLiteral("ssidName = %1").arg(logSafe(name)));
            // The argument goes through the same mapping that named the profile on creation, so an
            // SSID with control characters still matches.
            if (name == WlanOps::profileName(profileName)) {
                systemLog().debug(QStringLiteral("ssidName = %1").arg(logSafe(name)));
                connected = true;
            }
        }
        current.reset();
        interfaces.reset();
    }
    wlan.WlanCloseHandle(handle, nullptr);
    return connected;
}
