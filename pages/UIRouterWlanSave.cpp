/*
 * Sets the chosen WiFi password on the router, writes a matching WLAN profile on the PC and
 * reconnects to the router. The three operations run strictly in turn, each started by the handler
 * of the one before, and m_op holds the current one. A failure leads to help, except that a failed
 * profile is tolerated over the cable.
 */
#include "pages/UIRouterWlanSave.h"

#include "pages/PageShared.h"

#include "app/AppService.h"
#include "base/AsyncOp.h"
#include "router/Bean.h"
#include "platform/System.h"

void UIRouterWlanSave::onLoad(const QVariantMap &params)
{
    const QString password = params.value(QStringLiteral("wifiPassword")).toString();
    // The key is stored before the router is asked, because the profile step reads it back from
    // the service.
    service()->setProfileKey(password);
    pagesLog().debug(QStringLiteral("Now call changeRouterWifiPassword"));
    m_op = service()->bean()->changeRouterWifiPassword(password, service()->wifiName(), true, true);
    connect(m_op, &AsyncOp::finished, this, &UIRouterWlanSave::onChangeWifiFinished);
}

void UIRouterWlanSave::onUnload()
{
    dropPendingOp(m_op);
}

void UIRouterWlanSave::callHelp(const QString &line)
{
    pagesLog().debug(line);
    service()->navigateTo(QStringLiteral("CallHelp"));
}

void UIRouterWlanSave::onChangeWifiFinished()
{
    AsyncOp *op = takeFinishedOp(m_op);
    if (!op)
        return;
    const int status = op->status();
    pagesLog().debug(QStringLiteral("changeRouterWifiPassword result: %1").arg(status));
    if (status != 0) {
        callHelp(QStringLiteral("Unexpected failure!"));
        return;
    }
    // The service takes the new password only once the router has accepted the change.
    service()->setWifiPassword(params().value(QStringLiteral("wifiPassword")).toString());
    const QString name = service()->wifiName();
    pagesLog().debug(QStringLiteral("update profile: %1").arg(logSafe(name)));
    m_op = service()->system()->createWlanProfile(name, service()->profileKey());
    connect(m_op, &AsyncOp::finished, this, &UIRouterWlanSave::onSaveProfileFinished);
}

void UIRouterWlanSave::onSaveProfileFinished()
{
    AsyncOp *op = takeFinishedOp(m_op);
    if (!op)
        return;
    const int status = op->status();
    pagesLog().debug(QStringLiteral("createWlanProfile result: %1").arg(status));
    // The cable connection doesn't rest on the WLAN profile, so over LAN the reconnect is tried
    // regardless.
    if (status != 0 && !g_routerViaLan) {
        callHelp(QStringLiteral("always failed call help!"));
        return;
    }
    m_op = reconnectSetUpRouter(service(), g_routerMac, g_routerViaLan);
    connect(m_op, &AsyncOp::finished, this, &UIRouterWlanSave::onReconnectFinished);
}

void UIRouterWlanSave::onReconnectFinished()
{
    AsyncOp *op = takeFinishedOp(m_op);
    if (!op)
        return;
    const int status = op->status();
    pagesLog().debug(QStringLiteral("reconnectRouter result: %1").arg(status));
    if (status != 0) {
        callHelp(QStringLiteral("reconnect failed, need some help?"));
        return;
    }
    pagesLog().debug(QStringLiteral("reconnect OK!"));
    // Set only after the router was found again, so a failed reconnect leaves the flag as it was.
    service()->setWifiSecurity(true);
    service()->navigateTo(QStringLiteral("RouterSetupComplete"));
}
