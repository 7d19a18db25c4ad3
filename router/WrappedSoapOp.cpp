#include "router/WrappedSoapOp.h"
#include "router/FallbackSoapOp.h"
#include "router/SoapCoreImpl.h"

namespace {
const char kDeviceConfig[] = "urn:Pendrax-ROUTER:service:DeviceConfig:1";

// A missing or non-numeric code reads as 0, that is accepted.
int codeOf(const AsyncOp *step)
{
    return step->value("responseCode").toString().toInt();
}
} // namespace

WrappedSoapOp::WrappedSoapOp(SoapCoreImpl *core, const QString &ns, const QString &action,
                             const QStringList &names, const QStringList &values,
                             const QString &host)
    : m_core(core), m_ns(ns), m_action(action), m_argNames(names), m_argValues(values), m_host(host)
{
}

WrappedSoapOp::~WrappedSoapOp()
{
    delete m_child.data();
}

void WrappedSoapOp::start()
{
    launch(QLatin1String(kDeviceConfig), QStringLiteral("ConfigurationStarted"),
           {QStringLiteral("NewSessionID")}, {m_core->m_sessionId}, &WrappedSoapOp::onSoap1Finished);
}

void WrappedSoapOp::launch(const QString &ns, const QString &action, const QStringList &names,
                           const QStringList &values, void (WrappedSoapOp::*slot)())
{
    m_child = m_core->createFallbackSoapOp(ns, action, names, values, m_host);
    connect(m_child.data(), &AsyncOp::finished, this, slot);
}

void WrappedSoapOp::doAbort()
{
    if (m_child)
        m_child->abort();
}

AsyncOp *WrappedSoapOp::releaseChild()
{
    AsyncOp *step = m_child.data();
    if (step)
        step->deleteLater();
    m_child = nullptr;
    return step;
}

bool WrappedSoapOp::failed(const AsyncOp *step, int refusedStatus)
{
    if (step->status() != StatusOk) {
        notifyFinished(step->status());
        return true;
    }
    if (refusedStatus == StatusOk || codeOf(step) == 0)
        return false;
    setValue("responseCode", step->value("responseCode"));
    notifyFinished(refusedStatus);
    return true;
}

void WrappedSoapOp::onSoap1Finished()
{
    AsyncOp *step = releaseChild();
    if (!step || failed(step, StatusConfigStartRefused))
        return;
    launch(m_ns, m_action, m_argNames, m_argValues, &WrappedSoapOp::onSoap2Finished);
}

void WrappedSoapOp::onSoap2Finished()
{
    AsyncOp *step = releaseChild();
    // The wrapped request's own code is the caller's to judge.
    if (!step || failed(step, StatusOk))
        return;
    copyValues(step);
    launch(QLatin1String(kDeviceConfig), QStringLiteral("ConfigurationFinished"),
           {QStringLiteral("NewStatus")}, {m_core->m_newStatus}, &WrappedSoapOp::onSoap3Finished);
}

void WrappedSoapOp::onSoap3Finished()
{
    AsyncOp *step = releaseChild();
    if (!step || failed(step, StatusConfigFinishRefused))
        return;
    notifyFinished(StatusOk);
}
