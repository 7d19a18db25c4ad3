/*
 * Opens a configuration session on the router, asks it to detect its internet connection and picks
 * the next page from the answer. Loading starts the first call, its success starts the detection,
 * and the detection's result or its timer decides what follows. m_op holds the one operation in
 * flight, so a handler takes the finished one before starting another. A timeout repeats the
 * detection until the retries are used up, while a failed status or an unexpected response code
 * goes straight to help.
 */
#include "pages/UIRouterWanDetect.h"

#include "pages/PageShared.h"

#include "app/AppService.h"
#include "base/AsyncOp.h"
#include "router/SoapCore.h"
#include "base/TimeScale.h"

namespace {
const int kDetectionLimitMs = 60000;
const int kMaxRetries = 3;
const int kDownAfterGuidesTextId = 110221;

// An absent or non-numeric code counts as 0, as the router's own pages do.
int responseCode(AsyncOp *op)
{
    return op->value("responseCode").toInt();
}

void callHelp(AppService *service, const QString &line)
{
    pagesLog().debug(line);
    service->navigateTo(QStringLiteral("CallHelp"));
}
} // namespace

void UIRouterWanDetect::onLoad(const QVariantMap &params)
{
    // Stays 0 on a visit without the parameter; the guide pages send 1 and 2, so a router that
    // keeps answering Down reaches the first guide, then the second, then help.
    m_guideStage = params.value(QStringLiteral("routerWanGuide")).toInt();
    m_retryCount = 0;
    m_detectionTimer.setSingleShot(true);
    pagesLog().debug(QStringLiteral("start configuration now"));
    SoapCore *soap = service()->soapCore();
    m_op = soap->invoke(QStringLiteral("DeviceConfig"), QStringLiteral("ConfigurationStarted"),
                        QStringLiteral("NewSessionID"), soap->sessionId());
    connect(m_op, &AsyncOp::finished, this, &UIRouterWanDetect::onConfigStarted);
}

void UIRouterWanDetect::onUnload()
{
    dropPendingOp(m_op);
}

void UIRouterWanDetect::onConfigStarted()
{
    AsyncOp *op = takeFinishedOp(m_op);
    if (!op)
        return;
    const int status = op->status();
    pagesLog().debug(QStringLiteral("ConfigurationStarted result: %1").arg(status));
    if (status != 0) {
        callHelp(service(), QStringLiteral("Wizard failed 1, fallback to manual select"));
        return;
    }
    const int code = responseCode(op);
    pagesLog().debug(QStringLiteral("ConfigurationStarted responseCode: %1").arg(code));
    if (code != 0) {
        callHelp(service(), QStringLiteral("Wizard failed 2, fallback to manual select"));
        return;
    }
    setSmartDetection();
}

void UIRouterWanDetect::setSmartDetection()
{
    pagesLog().debug(QStringLiteral("SetSmartWizardDetection start"));
    m_op = service()->soapCore()->invoke(QStringLiteral("WANIPConnection"),
                                         QStringLiteral("SetSmartWizardDetection"));
    connect(m_op, &AsyncOp::finished, this, &UIRouterWanDetect::onSmartDetectionFinished);
    // The timeout handler disconnects itself, so each attempt connects it again; the unique flag
    // keeps one timeout from running it twice if the link is still there.
    connect(&m_detectionTimer, &QTimer::timeout, this, &UIRouterWanDetect::onSmartDetectionTimeout,
            Qt::UniqueConnection);
    m_detectionTimer.setSingleShot(true);
    // Starting the timer anew gives each attempt the full 60000 ms, as scaled by TimeScale.
    m_detectionTimer.start(TimeScale::ms(kDetectionLimitMs));
}

void UIRouterWanDetect::onSmartDetectionTimeout()
{
    disconnect(&m_detectionTimer, &QTimer::timeout, this, &UIRouterWanDetect::onSmartDetectionTimeout);
    pagesLog().debug(QStringLiteral("onSmartDetectionTimeout!!!"));
    if (!m_op)
        return;
    AsyncOp *pending = m_op;
    // m_op is cleared before the abort, so a finished signal raised during it doesn't find this
    // operation as the current one.
    m_op = nullptr;
    pending->abort();
    pending->deleteLater();
    // With a limit of 3 the counts 0, 1 and 2 each allow a repeat, so detection runs at most four
    // times for one load.
    if (m_retryCount < kMaxRetries) {
        ++m_retryCount;
        pagesLog().debug(QStringLiteral("timeout!! retry setSmartDetection! (%1)").arg(m_retryCount));
        setSmartDetection();
        return;
    }
    callHelp(service(), QStringLiteral("No more retry for setSmartDetection! failed"));
}

void UIRouterWanDetect::onSmartDetectionFinished()
{
    AsyncOp *op = takeFinishedOp(m_op);
    if (!op)
        return;
    const int status = op->status();
    pagesLog().debug(QStringLiteral("SetSmartWizardDetection result: %1").arg(status));
    if (status != 0) {
        callHelp(service(), QStringLiteral("Wizard failed 3, fallback to manual select"));
        return;
    }
    const int code = responseCode(op);
    pagesLog().debug(QStringLiteral("SetSmartWizardDetection responseCode: %1").arg(code));
    // Both 0 and 1 count as an answer here, unlike the session start, which accepts 0 alone.
    if (code != 0 && code != 1) {
        callHelp(service(), QStringLiteral("Wizard failed 4, fallback to manual select"));
        return;
    }
    const QString type =
        op->value("response").toMap().value(QStringLiteral("NewConnectionType")).toString();
    pagesLog().debug(QStringLiteral("Conn type: %1").arg(type));

    if (type.compare(QLatin1String("Down"), Qt::CaseInsensitive) == 0) {
        if (m_guideStage == 0)
            service()->navigateTo(QStringLiteral("RouterWanGuide1"));
        else if (m_guideStage == 1)
            service()->navigateTo(QStringLiteral("RouterWanGuide2"));
        else
            service()->navigateTo(QStringLiteral("CallHelp"),
                                  {{QStringLiteral("textId"), kDownAfterGuidesTextId}});
    } else if (type.compare(QLatin1String("Static"), Qt::CaseInsensitive) == 0) {
        service()->navigateTo(QStringLiteral("WanStatic"));
    } else if (type.compare(QLatin1String("DHCP"), Qt::CaseInsensitive) == 0) {
        service()->navigateTo(QStringLiteral("WanSave"),
                              {{QStringLiteral("ConnectionType"), QStringLiteral("dhcp")}});
    } else {
        // An empty or unknown type ends up here too, so the account form is the default.
        service()->navigateTo(QStringLiteral("WanDial"));
    }
}
