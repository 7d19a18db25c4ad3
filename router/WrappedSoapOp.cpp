#include "WrappedSoapOp.h"
#include "FallbackSoapOp.h"
#include "SoapCoreImpl.h"

namespace {
const char kDeviceConfig[] = "urn:Pendrax-ROUTER:service:DeviceConfig:1";

// A missing or non-numeric code reads as 0, that is accepted.
int codeOf(AsyncOp *step)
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
    m_child = m_core->createFallbackSoapOp(QLatin1String(kDeviceConfig),
                                           QStringLiteral("ConfigurationStarted"),
                                           {QStringLiteral("NewSessionID")},
                                           {m_core->m_sessionId}, m_host);
    connect(m_child.data(), &AsyncOp::finished, this, &WrappedSoapOp::onSoap1Finished);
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

void WrappedSoapOp::onSoap1Finished()
{
    AsyncOp *step = releaseChild();
    if (!step)
        return;
    if (step->status() != StatusOk) {
        notifyFinished(step->status());
        return;
    }
    const int code = codeOf(step);
    if (code != 0) {
        setValue("responseCode", step->value("responseCode"));
        notifyFinished(StatusConfigStartRefused);
        return;
    }
    m_child = m_core->createFallbackSoapOp(m_ns, m_action, m_argNames, m_argValues, m_host);
    connect(m_child.data(), &AsyncOp::finished, this, &WrappedSoapOp::onSoap2Finished);
}

void WrappedSoapOp::onSoap2Finished()
{
    AsyncOp *step = releaseChild();
    if (!step)
        return;
    if (step->status() != StatusOk) {
        notifyFinished(step->status());
        return;
    }
    copyValues(step);
    m_child = m_core->createFallbackSoapOp(QLatin1String(kDeviceConfig),
                                           QStringLiteral("ConfigurationFinished"),
                                           {QStringLiteral("NewStatus")}, {m_core->m_newStatus},
                                           m_host);
    connect(m_child.data(), &AsyncOp::finished, this, &WrappedSoapOp::onSoap3Finished);
}

void WrappedSoapOp::onSoap3Finished()
{
    AsyncOp *step = releaseChild();
    if (!step)
        return;
    if (step->status() != StatusOk) {
        notifyFinished(step->status());
        return;
    }
    const int code = codeOf(step);
    if (code != 0) {
        setValue("responseCode", step->value("responseCode"));
        notifyFinished(StatusConfigFinishRefused);
        return;
    }
    notifyFinished(StatusOk);
}
