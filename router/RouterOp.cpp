/*
 * Gives router operations one slot for a child operation, m_child, and the checks that result
 * handlers run on it. A handler takes the child with completed() or releaseChild(), then applies
 * tests such as passOn() and zeroTest(). These finish the operation themselves on failure, so the
 * handler must then return without reporting again.
 */
#include "router/RouterOp.h"

#include "router/BeanImpl.h"
#include "router/BeanLog.h"
#include "router/SoapCore.h"

#include <QVariantList>

RouterOp::RouterOp(BeanImpl *owner) : AsyncOp(nullptr), m_owner(owner) {}

RouterOp::~RouterOp()
{
    dropChild();
}

void RouterOp::dropChild()
{
    if (AsyncOp *child = m_child.data()) {
        // Cleared first, so that a handler triggered by the abort finds no child and returns.
        m_child = nullptr;
        child->abort();
        delete child;
    }
}

void RouterOp::doAbort()
{
    if (m_child)
        m_child->abort();
}

SoapCore *RouterOp::soapCore() const
{
    return m_owner->m_soapCore;
}

System *RouterOp::system() const
{
    return m_owner->m_system;
}

AsyncOp *RouterOp::beginConfiguration()
{
    SoapCore *core = soapCore();
    return core->invoke(QStringLiteral("DeviceConfig"), QStringLiteral("ConfigurationStarted"),
                        QStringLiteral("NewSessionID"), core->sessionId());
}

AsyncOp *RouterOp::endConfiguration(const QString &newStatus)
{
    return soapCore()->invoke(QStringLiteral("DeviceConfig"), QStringLiteral("ConfigurationFinished"),
                              QStringLiteral("NewStatus"), newStatus);
}

// Returns 0 both for a real 0 and for a missing or non-numeric code; a caller that must tell them
// apart needs the numeric flag.
int RouterOp::responseCode(const AsyncOp *request, bool *numeric)
{
    bool ok = false;
    const QVariant v = request ? request->value("responseCode") : QVariant();
    const int code = v.isValid() ? v.toInt(&ok) : 0;
    if (numeric)
        *numeric = ok;
    return ok ? code : 0;
}

// Either level can refuse: HTTP 401 does, and so does HTTP 200 with a response code of 401. A
// missing or non-numeric response code alone does not.
bool RouterOp::refused(const AsyncOp *request)
{
    if (!request)
        return false;
    if (request->property("httpStatus").toInt() >= 400)
        return true;
    bool numeric = false;
    const int code = responseCode(request, &numeric);
    return numeric && code >= 400;
}

// In a list of two routers only the indexes 0 and 1 pass; -1 and 2 do not. The output map is
// written only on success.
bool RouterOp::matchedRouter(const QVariantMap &discoveryValues, QVariantMap *router)
{
    const QVariantList list = discoveryValues.value(QStringLiteral("fulllist")).toList();
    bool numeric = false;
    const int index = discoveryValues.value(QStringLiteral("matchindex")).toInt(&numeric);
    if (!numeric || index < 0 || index >= list.size())
        return false;
    if (router)
        *router = list.at(index).toMap();
    return true;
}

AsyncOp *RouterOp::releaseChild()
{
    AsyncOp *op = m_child.data();
    m_child = nullptr;
    // Deletion is deferred, so the returned pointer serves the running handler but must not be
    // kept beyond it.
    if (op)
        op->deleteLater();
    return op;
}

AsyncOp *RouterOp::completed()
{
    AsyncOp *op = releaseChild();
    if (!op || isAborted() || op->isAborted())
        return nullptr;
    return op;
}

bool RouterOp::passOn(const AsyncOp *op)
{
    return passOn(op, op->status());
}

// True means failure, the reverse of the tests below: the operation has been finished and the
// caller must stop.
bool RouterOp::passOn(const AsyncOp *op, int status)
{
    if (op->status() == StatusOk)
        return false;
    notifyFinished(status);
    return true;
}

bool RouterOp::zeroTest(const AsyncOp *op)
{
    bool numeric = false;
    if (responseCode(op, &numeric) == 0 && numeric)
        return true;
    notifyFinished(StatusFailed);
    return false;
}

bool RouterOp::numericTest(const AsyncOp *op)
{
    bool numeric = false;
    responseCode(op, &numeric);
    if (numeric)
        return true;
    notifyFinished(StatusFailed);
    return false;
}

bool RouterOp::responseTest(const AsyncOp *op)
{
    if (op->value("response").isValid())
        return true;
    notifyFinished(StatusFailed);
    return false;
}

bool RouterOp::nextRetry(int *retryCount, int maxRetries, int retryDelayMs)
{
    // The count is raised before the check: with maxRetries 2, three calls give true, true, false,
    // and the third finishes the operation.
    ++*retryCount;
    if (*retryCount > maxRetries) {
        beanLog().debug(QStringLiteral("no more retry chance!"));
        notifyFinished(StatusFailed);
        return false;
    }
    beanLog().debug(
        QStringLiteral("retry %1/%2 after delay %3").arg(*retryCount).arg(maxRetries).arg(retryDelayMs));
    return true;
}
