/*
 * Looks for the configured router at start-up in steps, each started by the finish of the one
 * before. A quick discovery by MAC comes first, then a reconnection with the stored profile; if
 * that profile is missing it is written once and discovery runs again with retries. The steps
 * share m_op, so one operation is tracked at a time. The page ends in routerFound(), which begins
 * normal operation, or in askUser(), which opens the result page.
 */
#include "pages/UIRouterDetect.h"

#include "pages/PageShared.h"

#include "app/AppService.h"
#include "base/AsyncOp.h"
#include "router/Bean.h"
#include "router/SoapCore.h"
#include "platform/System.h"

namespace {
const int kPassMs = 5000;
const int kRetryDelayMs = 5000;
const int kRetriesAfterNewProfile = 6;
const int kReconnectDelayMs = 3000;
} // namespace

QString UIRouterDetect::mac() const
{
    return params().value(QStringLiteral("mac")).toString();
}

void UIRouterDetect::onLoad(const QVariantMap &params)
{
    Q_UNUSED(params);
    m_promptLabel = findChild<QLabel *>(QStringLiteral("promptLabel"));
    // Kept globally because the result page and the power guide use it to come back here with the
    // same router.
    g_routerMac = mac();
    pagesLog().debug(QStringLiteral("discovery for %1").arg(logSafe(g_routerMac)));
    // No retries on the first look: a miss should lead quickly to the reconnection.
    startDiscovery(0);
}

void UIRouterDetect::onUnload()
{
    dropPendingOp(m_op);
}

void UIRouterDetect::onRetranslate()
{
    if (!m_promptLabel)
        return;
    // Mode 1 selects the start-up wording; a missing mode reads as 0 and gets the other text.
    const bool atStartUp = params().value(QStringLiteral("mode")).toInt() == 1;
    m_promptLabel->setText(service()->text(atStartUp ? 110013 : 110215));
}

void UIRouterDetect::startDiscovery(int maxRetries)
{
    Bean *bean = service()->bean();
    m_op = bean ? bean->discoverRouterSoap(kPassMs, mac(), maxRetries, kRetryDelayMs) : nullptr;
    if (m_op)
        connect(m_op, &AsyncOp::finished, this, &UIRouterDetect::onDiscoveryFinished);
}

// Copies what discovery reported about the matched router into the service. takeName is true when
// the router was found directly, so its current network name replaces the stored one, and false
// after a reconnection that relied on the stored name.
void UIRouterDetect::applyRouterEntry(AsyncOp *op, bool takeName)
{
    const int index = op->value("matchIndex").toInt();
    const QVariantMap entry = op->value("fullList").toList().value(index).toMap();
    AppService *app = service();
    if (takeName) {
        app->setConfig(QStringLiteral("WlanProfileName"), entry.value(QStringLiteral("newssid")).toString());
        // Has to follow setConfig(), so that the name is reset with the new profile name already
        // in place.
        app->resetWifiName();
    }
    const QString mode = entry.value(QStringLiteral("newwpaencryptionmodes")).toString();
    // An open network also clears the stored password. For a secured one the password is left
    // alone, since the entry read here supplies only the mode.
    if (mode.compare(QLatin1String("none"), Qt::CaseInsensitive) == 0) {
        app->setWifiSecurity(false);
        app->setWifiPassword(QString());
    } else {
        app->setWifiSecurity(true);
    }
    if (SoapCore *soap = app->soapCore())
        soap->setHost(entry.value(QStringLiteral("soapHostName")).toString());
}

void UIRouterDetect::routerFound()
{
    g_routerViaLan = false;
    service()->beginUserMode();
    service()->closePage();
}

void UIRouterDetect::askUser()
{
    pagesLog().debug(QStringLiteral("reconnect failed, need some help?"));
    service()->navigateTo(QStringLiteral("RouterDetectResult"), {{QStringLiteral("ssid"), service()->wifiName()}});
}

void UIRouterDetect::onDiscoveryFinished()
{
    AsyncOp *op = takeFinishedOp(m_op);
    if (!op)
        return;
    pagesLog().debug(QStringLiteral("discoverRouterSoap result: %1").arg(op->status()));

    // Success alone is not enough: a negative matchIndex means the wanted router is not in the
    // list.
    if (op->status() == StatusOk && op->value("matchIndex").toInt() >= 0) {
        g_routerMac = mac();
        applyRouterEntry(op, true);
        routerFound();
        return;
    }

    // Goes back to the configured name before it is used as the profile to reconnect with.
    service()->resetWifiName();
    const QString profile = service()->wifiName();
    pagesLog().debug(QStringLiteral("connecting to %1").arg(logSafe(profile)));
    Bean *bean = service()->bean();
    m_op = bean ? bean->reconnectRouter(kReconnectDelayMs, 0, mac(), profile, true) : nullptr;
    if (m_op)
        connect(m_op, &AsyncOp::finished, this, &UIRouterDetect::onReconnectFinished);
}

void UIRouterDetect::onReconnectFinished()
{
    AsyncOp *op = takeFinishedOp(m_op);
    if (!op)
        return;
    pagesLog().debug(QStringLiteral("reconnectRouter result: %1").arg(op->status()));

    // This test must come before the next one, which handles the same status on its first
    // occurrence.
    if (op->status() == StatusWlanProfileNotFound && m_profileWritten) {
        // Written once already and still not found: writing it again would
        // only go round in circles.
        pagesLog().debug(QStringLiteral("profile still missing after it was recreated"));
        askUser();
        return;
    }
    if (op->status() == StatusWlanProfileNotFound) {
        pagesLog().debug(QStringLiteral("need to recreate profile"));
        // Set before the write starts. After it, discovery may fail and lead back to this slot,
        // and the flag then ends the loop at askUser().
        m_profileWritten = true;
        System *system = service()->system();
        m_op = system ? system->createWlanProfile(service()->wifiName(), service()->wifiPassword()) : nullptr;
        if (m_op)
            connect(m_op, &AsyncOp::finished, this, &UIRouterDetect::onCreateProfileFinished);
        else
            askUser();
        return;
    }
    if (op->status() == StatusOk) {
        pagesLog().debug(QStringLiteral("reconnect OK!"));
        g_routerMac = mac();
        // Found after a reconnection, the router keeps the stored name.
        if (op->value("matchIndex").toInt() >= 0)
            applyRouterEntry(op, false);
        routerFound();
        return;
    }
    askUser();
}

void UIRouterDetect::onCreateProfileFinished()
{
    AsyncOp *op = takeFinishedOp(m_op);
    if (!op)
        return;
    pagesLog().debug(QStringLiteral("createProfile result: %1").arg(op->status()));

    if (op->status() != StatusOk) {
        askUser();
        return;
    }
    g_routerMac = mac();
    pagesLog().debug(QStringLiteral("UIRouterDetect::onCreateProfileFinished() discovery for %1").arg(logSafe(g_routerMac)));
    // The PC may need time to join with the new profile, so this search gets six retries where the
    // first had none.
    startDiscovery(kRetriesAfterNewProfile);
}
