/*
 * Keeps an operation's state and lets it end once, either finished or aborted. A subclass calls
 * notifyFinished() to store the status and emit the signal; abort() instead sets a flag and hands
 * over to doAbort(), with no signal of its own. Both return at once when either end was already
 * reached.
 */
#include "base/AsyncOp.h"

namespace {
// Registered before main, so AsyncOp* can travel through queued calls and be
// the return type of invokable slots.
const int g_asyncOpMetaType = qRegisterMetaType<AsyncOp *>("AsyncOp*");
} // namespace

AsyncOp::AsyncOp(QObject *parent) : QObject(parent), m_impl(new AsyncOpImpl(this))
{
    (void)g_asyncOpMetaType;
}

AsyncOp::~AsyncOp()
{
    delete m_impl;
}

bool AsyncOp::isFinished() const
{
    return m_impl->m_finished;
}

bool AsyncOp::isAborted() const
{
    return m_impl->m_aborted.load();
}

int AsyncOp::status() const
{
    return m_impl->m_status;
}

void AsyncOp::notifyFinished(int status)
{
    if (m_impl->m_finished || m_impl->m_aborted.load())
        return;
    // Set before the signal, so slots see the final state and a nested call returns early.
    m_impl->m_finished = true;
    m_impl->m_status = status;
    emit finished();
}

void AsyncOp::abort()
{
    if (m_impl->m_finished || m_impl->m_aborted.load())
        return;
    // Set first, so a notifyFinished() from within doAbort() is dropped.
    m_impl->m_aborted.store(true);
    doAbort();
}

void AsyncOp::doAbort() {}

QVariant AsyncOp::value(const char *name) const
{
    // Names are lower-cased as in setValue(), so "Timeout" finds "timeout".
    return m_impl->m_values.value(QString::fromUtf8(name).toLower());
}

void AsyncOp::setValue(const char *name, const QVariant &value)
{
    m_impl->m_values.insert(QString::fromUtf8(name).toLower(), value);
}

QVariantMap AsyncOp::values() const
{
    return m_impl->m_values;
}

void AsyncOp::setValues(const QVariantMap &values)
{
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        setValue(it.key().toUtf8().constData(), it.value());
}

void AsyncOp::copyValues(AsyncOp *other)
{
    if (other && other != this)
        m_impl->m_values = other->m_impl->m_values;
}

AsyncOpImpl *AsyncOp::impl() const
{
    return m_impl;
}
