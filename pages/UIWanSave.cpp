/*
 * Applies the internet settings, restarts the router, reconnects to it and checks that the
 * internet can be reached. The steps form one chain of operations and two waits, each started by
 * the handler before it, with m_op holding the current operation and m_delayTimer serving both
 * waits. A failed step leads to help with its own number in the log; only a failed internet check
 * sends the user back to detection for another round. The round count lives outside the page, so
 * it outlasts the navigation between rounds.
 */
#include "pages/UIWanSave.h"

#include "pages/PageShared.h"

#include "app/AppService.h"
#include "base/AsyncOp.h"
#include "router/Bean.h"
#include "app/Plovane.h"
#include "app/PlovaneSettings.h"
#include "router/SoapCore.h"
#include "base/TimeScale.h"

namespace {
const int kApplyDelayMs = 5000;
const int kRestartDelayMs = 20000;
const int kInternetRetryDelayMs = 5000;
const int kInternetRetries = 8;
// Each round restarts the router; past this many the user needs help
// rather than another reboot.
const int kInternetRounds = 3;
// Rounds that ended without internet, since the last time this page
// succeeded or gave up.
int g_internetRoundsFailed = 0;
} // namespace

void UIWanSave::onLoad(const QVariantMap &params)
{
    // The map carries the dial-up password: it is never logged.
    pagesLog().debug(QStringLiteral("changeRouterWanSettings start"));
    m_op = service()->bean()->changeRouterWanSettings(params);
    connect(m_op, &AsyncOp::finished, this, &UIWanSave::onSaveFinished);
}

void UIWanSave::onUnload()
{
    dropPendingOp(m_op);
    // A running wait would otherwise still fire and restart or reconnect the router after the page
    // is gone.
    m_delayTimer.stop();
}

void UIWanSave::callHelp(int failure)
{
    // Each way to help clears the count, so a later visit starts with all its rounds.
    g_internetRoundsFailed = 0;
    pagesLog().debug(QStringLiteral("Wizard failed %1, fallback to manual select").arg(failure));
    service()->navigateTo(QStringLiteral("CallHelp"));
}

void UIWanSave::onSaveFinished()
{
    AsyncOp *op = takeFinishedOp(m_op);
    if (!op)
        return;
    const int status = op->status();
    pagesLog().debug(QStringLiteral("changeRouterWanSettings result: %1").arg(status));
    if (status != 0) {
        callHelp(8);
        return;
    }
    // Sent only after the settings were accepted, and the restart waits in turn for this call to
    // succeed.
    m_op = service()->soapCore()->invoke(QStringLiteral("DeviceConfig"), QStringLiteral("ConfigurationFinished"),
                                         QStringLiteral("NewStatus"), QStringLiteral("ChangesApplied"));
    connect(m_op, &AsyncOp::finished, this, &UIWanSave::onConfigFinished);
}

void UIWanSave::onConfigFinished()
{
    AsyncOp *op = takeFinishedOp(m_op);
    if (!op)
        return;
    const int status = op->status();
    pagesLog().debug(QStringLiteral("ConfigurationFinished result: %1").arg(status));
    if (status != 0) {
        callHelp(9);
        return;
    }
    // An absent or non-numeric code counts as 0.
    const int code = op->value("responseCode").toInt();
    pagesLog().debug(QStringLiteral("ConfigurationFinished response: %1").arg(code));
    if (code != 0) {
        callHelp(10);
        return;
    }
    pagesLog().debug(QStringLiteral("Delay for apply"));
    m_delayTimer.setSingleShot(true);
    connect(&m_delayTimer, &QTimer::timeout, this, &UIWanSave::onTimeout1);
    m_delayTimer.start(TimeScale::ms(kApplyDelayMs));
}

void UIWanSave::onTimeout1()
{
    pagesLog().debug(QStringLiteral("restart router"));
    // The same timer serves the next wait, so without this the second timeout would run this
    // handler again and restart the router once more.
    disconnect(&m_delayTimer, &QTimer::timeout, this, &UIWanSave::onTimeout1);
    m_op = service()->bean()->restartRouter();
    connect(m_op, &AsyncOp::finished, this, &UIWanSave::onRestartRouterFinished);
}

void UIWanSave::onRestartRouterFinished()
{
    AsyncOp *op = takeFinishedOp(m_op);
    if (!op)
        return;
    const int status = op->status();
    pagesLog().debug(QStringLiteral("onRestartRouterFinished result: %1").arg(status));
    if (status != 0) {
        callHelp(21);
        return;
    }
    pagesLog().debug(QStringLiteral("Delay for restart"));
    m_delayTimer.setSingleShot(true);
    connect(&m_delayTimer, &QTimer::timeout, this, &UIWanSave::onTimeout2);
    // The router gets 20000 ms, scaled by TimeScale, to come back before the reconnect starts.
    m_delayTimer.start(TimeScale::ms(kRestartDelayMs));
}

void UIWanSave::onTimeout2()
{
    disconnect(&m_delayTimer, &QTimer::timeout, this, &UIWanSave::onTimeout2);
    pagesLog().debug(QStringLiteral("reconnectRouter start"));
    m_op = reconnectSetUpRouter(service(), g_routerMac, g_routerViaLan);
    connect(m_op, &AsyncOp::finished, this, &UIWanSave::onReconnectFinished);
}

void UIWanSave::onReconnectFinished()
{
    AsyncOp *op = takeFinishedOp(m_op);
    if (!op)
        return;
    const int status = op->status();
    pagesLog().debug(QStringLiteral("reconnectRouter result: %1").arg(status));
    if (status != 0) {
        callHelp(13);
        return;
    }
    // A setting that is only read; the page service does not carry it.
    const Plovane *app = Plovane::instance();
    const QString host =
        readOnlySetting(app ? app->settings() : nullptr, SettingKeys::InternetCheckHost).toString();
    m_op = service()->bean()->checkInternet(host, kInternetRetryDelayMs, kInternetRetries);
    connect(m_op, &AsyncOp::finished, this, &UIWanSave::onCheckInternetFinished);
}

void UIWanSave::onCheckInternetFinished()
{
    AsyncOp *op = takeFinishedOp(m_op);
    if (!op)
        return;
    const int status = op->status();
    pagesLog().debug(QStringLiteral("checkInternet result: %1").arg(status));
    if (status == 0) {
        // Success clears the count so that an earlier failed round isn't held against a later run.
        g_internetRoundsFailed = 0;
        service()->navigateTo(QStringLiteral("WlanSetupGuide"));
        return;
    }
    // The count rises before the test: with a limit of 3, the first and second failed rounds go
    // back to detection and the third goes to help.
    if (++g_internetRoundsFailed >= kInternetRounds) {
        // 22: no internet after every round.
        callHelp(22);
        return;
    }
    pagesLog().debug(QStringLiteral("Seem internet failed, retry"));
    // No guide stage is passed, so detection starts over with the first guide if the router
    // answers Down.
    service()->navigateTo(QStringLiteral("RouterWanDetect"));
}
