/*
 * Builds the profile XML from an SSID and a passphrase and stores it through the WLAN service on a
 * worker thread.
 */
#include "platform/CreateWlanProfileOp.h"

#include "platform/SystemImpl.h"
#include "platform/SystemLog.h"
#include "platform/WlanOps.h"

CreateWlanProfileOp::CreateWlanProfileOp(SystemImpl *owner, const QString &ssid, const QString &passphrase)
    : m_owner(owner), m_ssid(ssid), m_passphrase(passphrase)
{
}

CreateWlanProfileOp::~CreateWlanProfileOp()
{
    abort();
    waitForWorker();
}

// The worker has no wait to break off, so an abort lets its single pass run to the end.
void CreateWlanProfileOp::doAbort() {}

int CreateWlanProfileOp::runInThread(QVariantMap &)
{
    WlanOps::Frame frame(m_owner, this);
    int status = StatusOk;
    if (!frame.open(&status))
        return status;
    const std::u16string xml = WlanOps::profileXml(m_ssid, m_passphrase).toStdU16String();
    DWORD reason = 0;
    // TRUE overwrites a profile of the same name, so a repeated call replaces the passphrase
    // instead of failing.
    const DWORD e = frame.lib().WlanSetProfile(frame.handle(), frame.interfaceGuid(), 0, xml.c_str(), nullptr,
                                               TRUE, nullptr, &reason);
    if (e != ERROR_SUCCESS) {
        systemLog().debug(QStringLiteral("WlanSetProfile failed, err=%1").arg(e));
        return WlanOps::mapError(e);
    }
    return StatusOk;
}
