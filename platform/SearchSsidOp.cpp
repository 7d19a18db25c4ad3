/*
 * Looks up one SSID on the worker thread: it asks the WLAN API what the interface sees and keeps
 * the entries whose name bytes are equal. From Vista on, each matching access point gives an item
 * with its own MAC. The older list names networks only, so there a single item with a zero MAC
 * stands for the SSID. A failed call returns its mapped error and adds nothing to the result,
 * while no match is a success with an empty list.
 */
#include "platform/SearchSsidOp.h"

#include "platform/SystemImpl.h"
#include "platform/SystemLog.h"
#include "platform/WlanOps.h"

#include "base/RawText.h"

#include <QVariantList>

SearchSsidOp::SearchSsidOp(SystemImpl *owner, const QString &ssid) : m_owner(owner), m_ssid(ssid) {}

SearchSsidOp::~SearchSsidOp()
{
    // The worker stops at its next check instead of finishing a scan nobody reads.
    abort();
    // The worker reads m_owner and m_ssid, so it must have ended before these members are
    // destroyed; waiting in the base destructor would be too late.
    waitForWorker();
}

void SearchSsidOp::doAbort() {}

int SearchSsidOp::runInThread(QVariantMap &result)
{
    WlanOps::Frame frame(m_owner, this);
    int status = StatusOk;
    if (!frame.open(&status))
        return status;
    const WlanLib &wlan = frame.lib();
    const QByteArray wanted = RawText::encode(m_ssid);
    auto matches = [&](const DOT11_SSID &s) {
        // The length is bounded before a byte is read, so ucSSID is not overrun. Sizes must agree
        // too: 4 wanted bytes do not match a 5-byte name that starts with them.
        return s.uSSIDLength <= DOT11_SSID_MAX_LENGTH && int(s.uSSIDLength) == wanted.size()
            && std::equal(wanted.constBegin(), wanted.constEnd(), reinterpret_cast<const char *>(s.ucSSID));
    };
    QVariantList list;
    if (frame.isVistaOrLater()) {
        systemLog().info(QStringLiteral("Use WlanGetNetworkBssList"));
        WlanOps::Memory<WLAN_BSS_LIST> bss(wlan);
        // The null SSID asks for every network; matches() does the filtering.
        const DWORD e = wlan.WlanGetNetworkBssList(frame.handle(), frame.interfaceGuid(), nullptr,
                                                   dot11_BSS_type_infrastructure, FALSE, nullptr, bss.out());
        if (e != ERROR_SUCCESS)
            return WlanOps::mapError(e);
        for (DWORD i = 0; i < bss->dwNumberOfItems; ++i) {
            const WLAN_BSS_ENTRY &entry = bss->wlanBssEntries[i];
            if (!matches(entry.dot11Ssid))
                continue;
            QVariantMap item;
            item.insert(QStringLiteral("ssid"), m_ssid);
            item.insert(QStringLiteral("mac"), QByteArray(reinterpret_cast<const char *>(entry.dot11Bssid), 6));
            list.append(item);
        }
    } else {
        systemLog().info(QStringLiteral("Use WlanGetAvailableNetworkList"));
        WlanOps::Memory<WLAN_AVAILABLE_NETWORK_LIST> networks(wlan);
        const DWORD e = wlan.WlanGetAvailableNetworkList(frame.handle(), frame.interfaceGuid(), 0, nullptr,
                                                         networks.out());
        if (e != ERROR_SUCCESS)
            return WlanOps::mapError(e);
        for (DWORD i = 0; i < networks->dwNumberOfItems; ++i) {
            if (!matches(networks->Network[i].dot11Ssid))
                continue;
            QVariantMap item;
            item.insert(QStringLiteral("ssid"), m_ssid);
            item.insert(QStringLiteral("mac"), QByteArray(6, '\0'));
            list.append(item);
            break;
        }
    }
    result.insert(QStringLiteral("ssidList"), list);
    return StatusOk;
}
