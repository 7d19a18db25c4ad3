/*
 * Runs three SOAP requests one after the other, each later one sent from the handler of the one
 * before. An answer must arrive with StatusOk and a response code of 0 before its fields join
 * m_info and the next request goes out; anything else ends the probe. The collected values are
 * published only after the third answer has passed.
 */
#include "router/CheckRouterSoapOp.h"

#include "router/BeanLog.h"
#include "router/SoapCore.h"

CheckRouterSoapOp::CheckRouterSoapOp(BeanImpl *owner, const QString &host)
    : RouterOp(owner), m_host(host)
{
}

void CheckRouterSoapOp::start()
{
    beanLog().debug(QStringLiteral("CheckRouterSoapOp::start()"));
    sendSwapped(QStringLiteral("DeviceInfo"), QStringLiteral("GetInfo"),
                &CheckRouterSoapOp::onGetInfo1Finished);
}

void CheckRouterSoapOp::sendSwapped(const QString &service, const QString &action,
                                    void (CheckRouterSoapOp::*slot)())
{
    // Other probes share the one client; each request keeps the host it was
    // created with, so the swap lasts only for this call.
    SoapCore *core = soapCore();
    const QString saved = core->host();
    core->setHost(m_host);
    AsyncOp *request = core->invoke(service, action);
    core->setHost(saved);
    await(request, slot);
}

// responseCode() yields 0 for a missing or unreadable code as well, so the numeric flag decides: a
// real 0 passes, while no code at all fails the probe.
bool CheckRouterSoapOp::answerAccepted(const AsyncOp *request, const char *step)
{
    bool numeric = false;
    const int code = responseCode(request, &numeric);
    if (numeric && code == 0)
        return true;
    beanLog().debug(QStringLiteral("CheckRouterSoapOp::%1() response error: %2 %3")
                        .arg(QLatin1String(step))
                        .arg(code)
                        .arg(numeric ? 1 : 0));
    notifyFinished(StatusFailed);
    return false;
}

void CheckRouterSoapOp::unite(const AsyncOp *request)
{
    const QVariantMap response = request->value("response").toMap();
    for (auto it = response.constBegin(); it != response.constEnd(); ++it)
        if (!m_info.contains(it.key()))
            m_info.insert(it.key(), it.value().toString());
}

void CheckRouterSoapOp::onGetInfo1Finished()
{
    AsyncOp *request = completed();
    if (!request)
        return;
    beanLog().debug(QStringLiteral("CheckRouterSoapOp::onGetInfo1Finished() %1").arg(request->status()));
    // The order matters: passOn() has already finished the operation when it returns true, and the
    // short circuit then keeps answerAccepted() from finishing it a second time.
    if (passOn(request) || !answerAccepted(request, "onGetInfo1Finished"))
        return;
    unite(request);
    sendSwapped(QStringLiteral("WLANConfiguration"), QStringLiteral("GetInfo"),
                &CheckRouterSoapOp::onGetInfo2Finished);
}

void CheckRouterSoapOp::onGetInfo2Finished()
{
    AsyncOp *request = completed();
    if (!request)
        return;
    beanLog().debug(QStringLiteral("CheckRouterSoapOp::onGetInfo2Finished() %1").arg(request->status()));
    if (passOn(request) || !answerAccepted(request, "onGetInfo2Finished"))
        return;
    unite(request);
    sendSwapped(QStringLiteral("DeviceInfo"), QStringLiteral("GetSysUpTime"),
                &CheckRouterSoapOp::onGetInfo3Finished);
}

void CheckRouterSoapOp::onGetInfo3Finished()
{
    AsyncOp *request = completed();
    if (!request)
        return;
    beanLog().debug(QStringLiteral("CheckRouterSoapOp::onGetInfo3Finished() %1").arg(request->status()));
    // Unlike in the first two steps, a transport failure here is reported as StatusFailed and not
    // with the request's own status.
    if (passOn(request, StatusFailed) || !answerAccepted(request, "onGetInfo3Finished"))
        return;
    unite(request);
    // Names that differ only in case meet here: the one that sorts later
    // (case-sensitively) is written last and stays.
    setValues(m_info);
    notifyFinished(StatusOk);
}
