/*
 * Works through a list of ports with one child request at a time. tryNext() takes the next port
 * off the list and creates its request; onSoapFinished() moves on after a failure, or ends with
 * the last attempt's status when no port is left. The port that answers is handed to promotePort()
 * on the client.
 */
#include "router/FallbackSoapOp.h"
#include "router/BasicSoapOp.h"
#include "router/SoapCoreImpl.h"

FallbackSoapOp::FallbackSoapOp(SoapCoreImpl *core, const QString &ns, const QString &action,
                               const QStringList &names, const QStringList &values,
                               const QList<int> &ports, const QString &host)
    : m_core(core),
      m_ns(ns),
      m_action(action),
      m_argNames(names),
      m_argValues(values),
      m_portsLeft(ports),
      m_currentPort(0),
      m_host(host)
{
}

FallbackSoapOp::~FallbackSoapOp()
{
    delete m_child.data();
}

// The result for an empty list is queued, so a caller still has time to connect to finished after
// this call.
void FallbackSoapOp::tryNext()
{
    if (m_portsLeft.isEmpty()) {
        // Never reached with the client's own list; a list emptied by hand
        // must still end the request instead of leaving it pending forever.
        QMetaObject::invokeMethod(
            this, [this] { notifyFinished(StatusHttpFailed); }, Qt::QueuedConnection);
        return;
    }
    m_currentPort = m_portsLeft.takeFirst();
    m_child = m_core->createBasicSoapOp(m_currentPort, m_ns, m_action, m_argNames, m_argValues,
                                        m_host);
    connect(m_child.data(), &AsyncOp::finished, this, &FallbackSoapOp::onSoapFinished);
}

void FallbackSoapOp::doAbort()
{
    if (m_child)
        m_child->abort();
}

void FallbackSoapOp::onSoapFinished()
{
    AsyncOp *attempt = m_child.data();
    if (!attempt)
        return;
    // The attempt is still emitting its signal, so it is deleted later; until then its status and
    // values can be read below.
    attempt->deleteLater();
    m_child = nullptr;
    m_httpStatus = attempt->property("httpStatus").toInt();
    if (attempt->status() != StatusOk) {
        if (!m_portsLeft.isEmpty())
            tryNext();
        else
            notifyFinished(attempt->status());
        return;
    }
    m_core->promotePort(m_currentPort);
    copyValues(attempt);
    notifyFinished(StatusOk);
}
